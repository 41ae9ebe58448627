/*
 * Draws a label as QLabel does or, with the end ellipsis on, cuts the text afresh at each paint to
 * fit the current width.
 */
#include "ui/static_text.h"

#include <QPainter>
#include <QStyle>

CStaticText::CStaticText(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void CStaticText::SetEndEllipsis(bool on)
{
    m_endEllipsis = on;
    // Turning the ellipsis off again does not bring word wrapping back.
    if (on)
        setWordWrap(false);
    update();
}

QString CStaticText::ShownText() const
{
    if (!m_endEllipsis)
        return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void CStaticText::paintEvent(QPaintEvent* e)
{
    if (!m_endEllipsis) {
        QLabel::paintEvent(e);
        return;
    }
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), ShownText(),
                          foregroundRole());
}
