// The frame-rate field: what typing lets in, with either separator, and
// what reaches the field by other routes.
#include "ui/numeric_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

namespace {

enum class Before { Caret, CaretAfterFirst, SelectAll };

// One run of typing: the field is built with the separator, filled with the text before, given its
// caret or selection, and must hold the text after once the keys are sent.
struct TypingCase {
    const char* separator;
    const char* before;
    Before where;
    const char* typed;
    const char* after;
    int caretAfter;  // -1: not checked
};

// Types each character as its own key press.
void TypeKeys(QWidget* field, const QString& text)
{
    for (QChar c : text) {
        // The key code is unknown, so the event's text is the only thing that tells the field
        // which character was typed. This lets control characters and digits of other scripts be
        // sent in the same way as plain ones.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &release);
    }
}

class Typing : public ::testing::TestWithParam<TypingCase> {};

TEST_P(Typing, LetsInOnlyDigitsBackspaceAndOneSeparator)
{
    const TypingCase& c = GetParam();
    CNumericEdit field(QString::fromUtf8(c.separator));
    field.setText(QString::fromUtf8(c.before));
    switch (c.where) {
    case Before::Caret:
        // The argument false moves the caret to the end without selecting the text on the way.
        field.end(false);
        break;
    case Before::CaretAfterFirst:
        field.setCursorPosition(1);
        break;
    case Before::SelectAll:
        field.selectAll();
        break;
    }
    TypeKeys(&field, QString::fromUtf8(c.typed));
    EXPECT_EQ(field.text(), QString::fromUtf8(c.after));
    // Where the field itself puts in a 0, the caret must stand behind both characters: "0." with
    // the caret at 2, so that the next digit lands after the separator.
    if (c.caretAfter >= 0) {
        EXPECT_EQ(field.cursorPosition(), c.caretAfter);
        EXPECT_FALSE(field.hasSelectedText());
    }
}

// A refused character is dropped and the rest of the typing goes on: with the separator ".." both
// stops of ".1." are refused and 1 remains, and with an empty separator "1.,5" shrinks to 15. With
// a comma as the separator a full stop is refused like a letter.
const TypingCase kTyping[] = {
    // A full stop as the separator.
    {".", "", Before::Caret, ".", "0.", 2},
    {".", "0.", Before::Caret, ".", "0.", -1},
    {".", "12", Before::CaretAfterFirst, ".", "1.2", -1},
    {".", "1.5", Before::SelectAll, ".", "1.5", -1},  // the whole text already holds one
    {".", "12", Before::SelectAll, ".", ".", -1},      // not empty, so no 0 in front
    {".", "12", Before::Caret, "a-+ \x01", "12", -1},
    {".", "", Before::Caret, "007", "007", -1},
    {".", "", Before::Caret, "29.97", "29.97", -1},
    {".", "", Before::Caret, "\xd9\xa3", "", -1},  // an Arabic-Indic digit is not 0 to 9
    // A comma.
    {",", "", Before::Caret, ",", "0,", 2},
    {",", "1", Before::Caret, ".", "1", -1},
    {",", "1,5", Before::Caret, ",2", "1,52", -1},  // a second comma is refused too
    {",", "", Before::Caret, "29,97", "29,97", -1},
    // A separator of two characters, or none, can never be typed.
    {"..", "", Before::Caret, ".1.", "1", -1},
    {"", "", Before::Caret, "1.,5", "15", -1},
};

INSTANTIATE_TEST_SUITE_P(Separators, Typing, ::testing::ValuesIn(kTyping));

TEST(NumericEdit, BackspaceAndEditingKeysWork)
{
    CNumericEdit field(QStringLiteral("."));
    field.setText("12.5");
    field.end(false);
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.text(), "12.");
    QTest::keyClick(&field, Qt::Key_Home);
    QTest::keyClick(&field, Qt::Key_Delete);
    EXPECT_EQ(field.text(), "2.");
    // Home and Delete left the caret in front of the 2. The x is refused and the 9 goes in there,
    // which gives "92." and not "2.9".
    QTest::keyClicks(&field, "x9");
    EXPECT_EQ(field.text(), "92.");
}

TEST(NumericEdit, PasteAndTextSetByTheProgramPassUnchecked)
{
    CNumericEdit field(QStringLiteral("."));
    field.setText("abc 1.2.3");
    EXPECT_EQ(field.text(), "abc 1.2.3");

    field.clear();
    QApplication::clipboard()->setText("x,y.z");
    // The shortcut arrives as a key press and so passes through the same handler as typing,
    // whereas paste() does not. Both routes must leave the clipboard's text as it is.
    QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field.text(), "x,y.z");
    field.clear();
    field.paste();
    EXPECT_EQ(field.text(), "x,y.z");
}

TEST(NumericEdit, CharactersFromAnInputMethodAreFilteredLikeKeys)
{
    CNumericEdit field(QStringLiteral("."));
    QInputMethodEvent commit;
    // The committed string is judged character by character: 1 goes in, a is dropped, the first
    // stop goes in, 2 goes in and the second stop is dropped.
    commit.setCommitString("1a.2.");
    QApplication::sendEvent(&field, &commit);
    EXPECT_EQ(field.text(), "1.2");
}

TEST(NumericEdit, TakesTheSeparatorOfTheUsersLocaleOnce)
{
    CNumericEdit field;
    // The field was given no separator, and the expectation asks the system's locale too, so the
    // test holds under any regional setting.
    EXPECT_EQ(field.DecimalSeparator(), QLocale::system().decimalPoint());
}

}  // namespace
