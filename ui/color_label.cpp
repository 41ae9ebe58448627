/*
 * Converts between QColor and packed COLORREF values, and gives a label a palette of fixed
 * colours. The constructor and SetTextColor store the colour first and then call ApplyColors,
 * which writes the stored values into the palette.
 */
#include "ui/color_label.h"

#include <QApplication>
#include <QPalette>

QColor ColorFromColorRef(COLORREF color)
{
    // The top byte is ignored: 0x00C08040 gives red 0x40, green 0x80 and blue 0xC0.
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

COLORREF ColorRefFromColor(const QColor& color)
{
    return COLORREF(color.red()) | COLORREF(color.green()) << 8 | COLORREF(color.blue()) << 16;
}

namespace {
COLORREF ButtonTextColor()
{
    return ColorRefFromColor(QApplication::palette().color(QPalette::Active, QPalette::ButtonText));
}
}  // namespace

// m_brBackground is built from m_crBackground, so it must stay declared after it in the class.
CColorLabel::CColorLabel(QWidget* parent)
    : QLabel(parent),
      m_crText(ButtonTextColor()),
      m_crBackground(ColorRefFromColor(QApplication::palette().color(QPalette::Active, QPalette::Window))),
      m_brBackground(ColorFromColorRef(m_crBackground))
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ApplyColors();
}

void CColorLabel::SetTextColor(COLORREF color)
{
    // Replaced before it is stored, so TextColor returns the real colour and not the marker.
    if (color == kDefaultTextColor)
        color = ButtonTextColor();
    m_crText = color;
    ApplyColors();
    update();
}

// The label alone decides its colours, in every state of the window.
void CColorLabel::ApplyColors()
{
    QPalette pal = palette();
    const QColor text = ColorFromColorRef(m_crText);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::WindowText, text);
        pal.setBrush(group, QPalette::Window, m_brBackground);
    }
    setPalette(pal);
}
