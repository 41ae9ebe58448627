// A static text whose text colour the program chooses. Its colours are its
// own: the text colour, and the dialog's face colour as it was when the
// label was made as the background of its palette. A later change of the
// desktop's colours reaches the text only through SetTextColor(-1). The
// label is not filled, so it lies on its group box like every other line.
#pragma once

#include <QBrush>
#include <QColor>
#include <QLabel>

#include <cstdint>

// A colour as 0x00BBGGRR: red in the low byte.
using COLORREF = uint32_t;
constexpr COLORREF kDefaultTextColor = 0xFFFFFFFF;  // the desktop's button-text colour

QColor ColorFromColorRef(COLORREF color);
COLORREF ColorRefFromColor(const QColor& color);

class CColorLabel : public QLabel {
    Q_OBJECT

public:
    explicit CColorLabel(QWidget* parent = nullptr);

    // kDefaultTextColor (-1) stands for the button-text colour at the time
    // of the call. Repaints the label.
    void SetTextColor(COLORREF color);
    COLORREF TextColor() const { return m_crText; }
    COLORREF BackgroundColor() const { return m_crBackground; }

private:
    void ApplyColors();

    COLORREF m_crText;
    COLORREF m_crBackground;
    QBrush m_brBackground;
};
