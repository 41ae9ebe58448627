#include "ui/numeric_edit.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLocale>

CNumericEdit::CNumericEdit(QWidget* parent) : CNumericEdit(QLocale::system().decimalPoint(), parent) {}

CNumericEdit::CNumericEdit(const QString& decimalSeparator, QWidget* parent)
    : QLineEdit(parent), m_strDecimal(decimalSeparator)
{
}

CNumericEdit::CharVerdict CNumericEdit::OnChar(QChar c)
{
    if (m_strDecimal.size() == 1 && c == m_strDecimal.front()) {
        const QString current = text();
        if (current.isEmpty()) {
            // A number never starts with its separator.
            setText(QStringLiteral("0") + m_strDecimal);
            setCursorPosition(2);
            return CharVerdict::Handled;
        }
        // The whole text counts, not the caret or the selection.
        if (current.contains(m_strDecimal))
            return CharVerdict::Refuse;
        return CharVerdict::Pass;
    }
    if ((c >= u'0' && c <= u'9') || c == u'\b')
        return CharVerdict::Pass;
    return CharVerdict::Refuse;
}

void CNumericEdit::keyPressEvent(QKeyEvent* e)
{
    const QString typed = e->text();
    // Editing and moving keys, shortcuts (paste among them) and the keys the
    // dialog itself answers are not typed characters.
    const bool command = (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
    switch (e->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        QLineEdit::keyPressEvent(e);
        return;
    default:
        break;
    }
    if (command || typed.isEmpty()) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    if (typed.size() == 1) {
        if (OnChar(typed.front()) == CharVerdict::Pass)
            QLineEdit::keyPressEvent(e);
        else
            e->accept();
        return;
    }
    for (QChar c : typed)
        if (OnChar(c) == CharVerdict::Pass)
            insert(QString(c));
    e->accept();
}

// Characters committed by an input method are typed text too.
void CNumericEdit::inputMethodEvent(QInputMethodEvent* e)
{
    const QString committed = e->commitString();
    if (committed.isEmpty()) {
        QLineEdit::inputMethodEvent(e);
        return;
    }
    QInputMethodEvent preeditOnly(e->preeditString(), e->attributes());
    for (QChar c : committed)
        if (OnChar(c) == CharVerdict::Pass)
            insert(QString(c));
    QLineEdit::inputMethodEvent(&preeditOnly);
}
