// The window as the template lays it out, in pixels of the dialog font.
#include "tests/support/dialog_fixture.h"
#include "ui/color_label.h"
#include "ui/dialog_template.h"
#include "ui/resource.h"
#include "ui/static_text.h"
#include "ui/template_builder.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QScreen>

namespace {

// One conversion of dialog units to pixels, dlu * base / divisor. The divisor is 4 across and 8
// down, and the test also uses it to pick the function to call.
struct MulDivCase {
    int dlu, base, divisor, pixels;
};

TEST(DialogUnits, RoundToTheNearestPixel)
{
    // The exact results lie on both sides of the rounding: 321 * 7 / 4 is 561.75 and becomes 562,
    // 273 * 14 / 8 is 477.75 and becomes 478, 3 * 5 / 8 is 1.875 and becomes 2, while 2 * 6 / 4 is
    // 3 with nothing to round.
    const MulDivCase cases[] = {
        {321, 7, 4, 562}, {273, 14, 8, 478}, {1, 6, 4, 2},  // 1.5 rounds up
        {3, 5, 8, 2},     {0, 7, 4, 0},      {2, 6, 4, 3},
    };
    for (const MulDivCase& c : cases) {
        // Both bases get the same number, so a case needs to name only one and the divisor alone
        // decides the direction.
        DialogUnits units{c.base, c.base};
        EXPECT_EQ(c.divisor == 4 ? units.ToPixelsX(c.dlu) : units.ToPixelsY(c.dlu), c.pixels)
            << c.dlu << " x " << c.base << " / " << c.divisor;
    }
}

TEST(DialogUnits, ComeFromTheFontsAverageLetterWidthAndHeight)
{
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    const DialogUnits units = DialogUnits::FromFont(font);
    const int letters = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The string has 52 letters, so dividing by 26 gives twice the average width, and adding 1
    // before halving rounds a half up. A total advance of 390 gives 15 and then (15 + 1) / 2 = 8,
    // where the true average is 7.5.
    EXPECT_EQ(units.baseX, (letters / 26 + 1) / 2);
    EXPECT_EQ(units.baseY, metrics.height());

    QFont big = font;
    big.setPointSize(font.pointSize() * 2);
    const DialogUnits bigUnits = DialogUnits::FromFont(big);
    EXPECT_GT(bigUnits.baseX, units.baseX);
    EXPECT_GT(bigUnits.baseY, units.baseY);
}

TEST(Template, HoldsThirtyFiveControlsWithUniqueAddressedIdentifiers)
{
    const DialogTemplate& t = ConverterDialogTemplate();
    EXPECT_EQ(t.id, IDD_CONVERTER_DIALOG);
    EXPECT_EQ(t.controls.size(), 35u);
    QSet<int> ids;
    int addressed = 0;
    for (const ControlTemplate& c : t.controls) {
        // Unaddressed controls all share IDC_STATIC, so they would spoil the check for duplicates.
        // With 35 controls and 27 addressed ones, 8 are skipped here.
        if (c.id == IDC_STATIC)
            continue;
        ++addressed;
        ids.insert(c.id);
    }
    // An identifier used twice is counted twice but stored once, which would leave the set smaller
    // than the count.
    EXPECT_EQ(ids.size(), addressed);
    EXPECT_EQ(addressed, 27);
}

// Buttons, group boxes and labels keep their caption behind different accessors, so the class is
// tried in turn. Any other widget gives a null string, which compares equal to an empty caption.
QString CaptionOf(QWidget* w)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    return {};
}

using WindowLayout = DialogTest;

TEST_F(WindowLayout, EveryTemplateControlStandsWhereTheTemplatePutsIt)
{
    const DialogTemplate& t = ConverterDialogTemplate();
    // The expected rectangles come from the dialog's own font, so the comparison does not depend
    // on which font the platform supplies.
    const DialogUnits units = DialogUnits::FromFont(dlg->font());
    const QList<QWidget*> children = dlg->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (const ControlTemplate& c : t.controls) {
        const QRect expected = units.ToPixels(c);
        if (c.id != IDC_STATIC) {
            ASSERT_NE(Item(c.id), nullptr) << c.id;
            EXPECT_EQ(Item(c.id)->geometry(), expected) << c.id;
            continue;
        }
        // Unaddressed controls never change their caption: find them by it.
        int found = 0;
        // Each match adds 1. Place and caption must agree on the same widget, and the total must
        // be exactly 1, so a control that is missing and one that was made twice both fail.
        for (QWidget* w : children)
            found += w->geometry() == expected && CaptionOf(w) == QString::fromUtf8(c.caption);
        EXPECT_EQ(found, 1) << c.caption;
    }
    // The loop proves that each template control has a widget; the equal count proves that the
    // dialog has no further direct children.
    EXPECT_EQ(children.size(), qsizetype(t.controls.size()));
}

TEST_F(WindowLayout, WindowHasTheTemplatesFixedSizeAndIsCentred)
{
    const DialogUnits units = DialogUnits::FromFont(dlg->font());
    // The size in dialog units is converted as a control's is: with a base of 7 by 14 the window
    // would be 562 by 478 pixels.
    const QSize size = units.ToPixels(321, 273);
    EXPECT_EQ(dlg->size(), size);
    // Equal minimum and maximum sizes are what keep the window from being resized.
    EXPECT_EQ(dlg->minimumSize(), size);
    EXPECT_EQ(dlg->maximumSize(), size);
    EXPECT_FALSE(dlg->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(dlg->windowFlags() & Qt::WindowMinimizeButtonHint);

    const QPoint screenCentre = dlg->screen()->availableGeometry().center();
    const QPoint windowCentre = dlg->frameGeometry().center();
    // The length adds the horizontal and the vertical distance, so the tolerance is shared between
    // them: 2 across and 2 down still pass, 3 and 2 do not.
    EXPECT_LE((screenCentre - windowCentre).manhattanLength(), 4);
}

TEST_F(WindowLayout, ScalesWithTheDialogFont)
{
    CConverterDlg large;
    QFont font = dlg->font();
    font.setPointSize(font.pointSize() * 2);
    // The font is set between construction and Create, so that the doubled size is already in
    // force when the window is built.
    large.setFont(font);
    large.Create();
    const DialogUnits units = DialogUnits::FromFont(font);
    EXPECT_EQ(large.size(), units.ToPixels(321, 273));
    EXPECT_GT(large.width(), dlg->width());
    // The progress bar's template entry is taken by position, so a control inserted before index
    // 30 shifts it and this number has to follow.
    EXPECT_EQ(large.GetDlgItem(IDC_PROGRESS)->geometry(), units.ToPixels(ConverterDialogTemplate().controls[30]));
}

TEST_F(WindowLayout, OnlyConvertAndQuitAreTabStops)
{
    for (const ControlTemplate& c : ConverterDialogTemplate().controls) {
        if (c.id == IDC_STATIC)
            continue;
        // Tab focus is a single bit that the strong and wheel policies contain as well, so the
        // policy is masked before comparing. A control that takes focus by click only does not
        // count as a tab stop.
        const bool tabStop = (Item(c.id)->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
        EXPECT_EQ(tabStop, c.id == IDOK || c.id == IDCANCEL) << c.id;
    }
    dlg->activateWindow();
    // QApplication reports a focus widget only while one of its windows is active, so the focus
    // checks below have to wait for the activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    EXPECT_EQ(QApplication::focusWidget(), Item(IDOK));
    // Two presses make the full round: from IDOK to IDCANCEL and back to IDOK, with no other stop
    // between them.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Item(IDCANCEL));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Item(IDOK));
}

TEST_F(WindowLayout, ButtonsAreFlatAndNoneIsADefaultButton)
{
    const QList<QPushButton*> buttons = dlg->findChildren<QPushButton*>();
    EXPECT_EQ(buttons.size(), 12);
    for (QPushButton* b : buttons) {
        EXPECT_TRUE(b->isFlat()) << b->text().toStdString();
        // A QPushButton inside a QDialog has autoDefault on unless it is switched off, and the
        // dialog would then let Enter press a button of its own choosing.
        EXPECT_FALSE(b->autoDefault() || b->isDefault()) << b->text().toStdString();
    }
}

TEST_F(WindowLayout, FieldsAndListsHaveSunkenEdges)
{
    for (int id : {IDC_INPUT, IDC_OUTPUT, IDC_FRAMERATE})
        EXPECT_TRUE(qobject_cast<QLineEdit*>(Item(id))->hasFrame()) << id;
    for (CListBox* list : {dlg->m_listPending, dlg->m_listDone}) {
        EXPECT_EQ(list->frameShadow(), QFrame::Sunken);
        EXPECT_NE(list->frameShape(), QFrame::NoFrame);
    }
}

// A group box is drawn beneath, and lets clicks through to, what it frames.
TEST_F(WindowLayout, EveryAddressedControlCanBeHitWhereItStands)
{
    for (const ControlTemplate& c : ConverterDialogTemplate().controls) {
        if (c.id == IDC_STATIC)
            continue;
        QWidget* control = Item(c.id);
        // The innermost widget at the point is returned. A list answers through its viewport, so a
        // descendant counts as a hit too, while a group box lying on top would be returned in the
        // control's place and fail.
        QWidget* hit = dlg->childAt(control->geometry().center());
        EXPECT_TRUE(hit == control || control->isAncestorOf(hit)) << c.id;
    }
}

TEST_F(WindowLayout, PathLinesEndInAnEllipsisAndKeepTheirWholeText)
{
    // The name of 120 letters makes the path 142 characters long, so that it has to be cut in each
    // of the four lines.
    const QString longPath = "/home/user/videos/" + QString(120, u'x') + ".avi";
    for (CStaticText* line : {dlg->m_stDoneIn, dlg->m_stDoneOut, dlg->m_stCurIn, dlg->m_stCurOut}) {
        EXPECT_TRUE(line->EndEllipsis());
        line->setText("In: /v/a.avi");
        EXPECT_EQ(line->ShownText(), "In: /v/a.avi");
        line->setText("In: " + longPath);
        // Only the drawn text is shortened; text() must still give the whole path to code that
        // reads the line back.
        EXPECT_EQ(line->text(), "In: " + longPath);
        EXPECT_TRUE(line->ShownText().endsWith(QChar(0x2026))) << line->ShownText().toStdString();
        EXPECT_TRUE(line->ShownText().startsWith("In: /home"));
        // The measured string includes the ellipsis, so the cut has to leave room for it.
        EXPECT_LE(line->fontMetrics().horizontalAdvance(line->ShownText()), line->contentsRect().width());
    }
    for (CStaticText* line : {dlg->m_stDoneFps, dlg->m_stDoneElapsed, dlg->m_stCurFps, dlg->m_stCurElapsed})
        EXPECT_FALSE(line->EndEllipsis());
}

TEST_F(WindowLayout, CommentWrapsOntoASecondLine)
{
    CColorLabel* comment = dlg->m_labelDoneComment;
    EXPECT_TRUE(comment->wordWrap());
    // The text has a line break of its own, so it needs two lines at whatever width. The two
    // height checks differ: the first is what the text asks for, the second what the template's
    // label really offers.
    comment->setText("LAME filter not found.\nGraph failed to render: incompatible file.");
    const int lineHeight = comment->fontMetrics().height();
    EXPECT_GE(comment->heightForWidth(comment->width()), 2 * lineHeight);
    EXPECT_GE(comment->height(), 2 * lineHeight);
    EXPECT_FALSE(dlg->m_stDoneFps->wordWrap());
}

TEST_F(WindowLayout, IconIsAYellowBevelledSquareWithADarkMarkInEverySize)
{
    const QList<QSize> sizes = dlg->m_hIcon.availableSizes();
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    const QImage icon = dlg->m_hIcon.pixmap(QSize(16, 16)).toImage();
    // The pixel positions below hold only for an image of 16 by 16, so a pixmap of another size
    // has to stop the test here.
    ASSERT_EQ(icon.size(), QSize(16, 16));
    auto isYellow = [](QColor c) { return c.red() > 200 && c.green() > 150 && c.blue() < 120; };
    EXPECT_TRUE(isYellow(icon.pixelColor(3, 8)));
    // The bevel is tested at two opposite corners: light falls on the top left and shade on the
    // bottom right.
    EXPECT_GT(icon.pixelColor(0, 0).lightness(), icon.pixelColor(15, 15).lightness());
    int dark = 0;
    // Two pixels are left out along each edge, so a dark bevel is not taken for the mark. Of the
    // 12 * 12 = 144 inner pixels more than 10 must be dark.
    for (int y = 2; y < 14; ++y)
        for (int x = 2; x < 14; ++x)
            dark += icon.pixelColor(x, y).lightness() < 60;
    EXPECT_GT(dark, 10);
    EXPECT_FALSE(dlg->windowIcon().isNull());
    // Equal cache keys mean that both icons share the same contents, not merely that they look
    // alike.
    EXPECT_EQ(DialogTestAccess::OnQueryDragIcon(*dlg).cacheKey(), dlg->m_hIcon.cacheKey());
}

}  // namespace

namespace {

// The completed panel's lines show a finished job's whole values, in the
// dialog font as this platform draws it.
TEST_F(WindowLayout, TheCompletedPanelShowsAWholeElapsedTimeAndRate)
{
    struct Case {
        int id;
        const char* text;
    } cases[] = {
        {IDC_DONE_ELAPSED, "Elapsed Time: 00:01:23"},
        {IDC_DONE_ELAPSED, "Elapsed Time: 88:88:88"},
        {IDC_DONE_FPS, "FPS: 69.001"},
        {IDC_CUR_ELAPSED, "Elapsed Time: 88:88:88"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto* label = qobject_cast<QLabel*>(Item(c.id));
        ASSERT_NE(label, nullptr);
        // The texts are measured in the label's font without being set, so the panel keeps what it
        // showed.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(QString::fromUtf8(c.text)), label->contentsRect().width());
    }
    // Still inside the panel's frame, clear of the rate beside it.
    const DialogTemplate& t = ConverterDialogTemplate();
    const DialogUnits units = DialogUnits::FromFont(dlg->font());
    QRect panel;
    // The frame is found by its caption. If no caption matched, the rectangle would stay null, and
    // a null rectangle contains nothing, so the check below would fail and not pass unnoticed.
    for (const ControlTemplate& c : t.controls)
        if (QString::fromUtf8(c.caption) == "Completed Conversion")
            panel = units.ToPixels(c);
    EXPECT_TRUE(panel.contains(Item(IDC_DONE_ELAPSED)->geometry())) << "the label leaves its panel";
    EXPECT_FALSE(Item(IDC_DONE_ELAPSED)->geometry().intersects(Item(IDC_DONE_FPS)->geometry()));
}

}  // namespace
