/*
 * Turns a dialog template into child widgets. BuildControls takes the entries in order, gets a
 * widget from the caller's factory for that identifier or else from MakeStandard, then finishes
 * both kinds alike. Positions and sizes pass through DialogUnits, which has to be filled from a
 * font first. Group boxes are gathered on the way and lowered once the other controls exist.
 */
#include "ui/template_builder.h"

#include "ui/list_box.h"
#include "ui/progress_ctrl.h"
#include "ui/static_text.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLineEdit>
#include <QList>
#include <QPushButton>

#include <cmath>

namespace {

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c)
{
    // The product is formed in double, so a large a * b does not overflow int; c must not be zero.
    return static_cast<int>(std::lround(static_cast<double>(a) * b / c));
}

// A flat button keeps a thin outline, so it still reads as a button.
const char* const kFlatButtonStyle =
    "QPushButton { border: 1px solid palette(dark); background: palette(button); padding: 0px 2px; }"
    "QPushButton:pressed { background: palette(mid); }"
    "QPushButton:focus { border: 1px solid palette(highlight); }"
    "QPushButton:disabled { border: 1px solid palette(mid); }";

QWidget* MakeButton(const ControlTemplate& c, QWidget* parent)
{
    const QString caption = QString::fromUtf8(c.caption);
    if ((c.style & BS_TYPEMASK) == BS_GROUPBOX) {
        auto* box = new QGroupBox(caption, parent);
        // A group box only frames; clicks go to the controls it frames.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        return box;
    }
    auto* button = new QPushButton(caption, parent);
    // The dialog answers Enter itself; no button is a default button.
    button->setAutoDefault(false);
    button->setDefault(false);
    if (c.style & BS_FLAT) {
        button->setFlat(true);
        button->setStyleSheet(QString::fromLatin1(kFlatButtonStyle));
    }
    return button;
}

QWidget* MakeStatic(const ControlTemplate& c, QWidget* parent, const DialogUnits& units)
{
    auto* label = new CStaticText(parent);
    label->setText(QString::fromUtf8(c.caption));
    // With baseY 16 and a label font 16 pixels high, a cy of 16 gives 32 pixels and wraps, while
    // 15 gives 30 and does not.
    if (c.style & SS_ENDELLIPSIS)
        label->SetEndEllipsis(true);
    else
        // A static two lines high or more wraps its text, a one-line one clips it.
        label->setWordWrap(units.ToPixelsY(c.cy) >= 2 * QFontMetrics(label->font()).height());
    return label;
}

QWidget* MakeStandard(const ControlTemplate& c, QWidget* parent, const DialogUnits& units)
{
    switch (c.windowClass) {
    case ControlClass::Button:
        return MakeButton(c, parent);
    case ControlClass::Static:
        return MakeStatic(c, parent, units);
    case ControlClass::Edit: {
        auto* edit = new QLineEdit(parent);
        edit->setText(QString::fromUtf8(c.caption));
        return edit;
    }
    case ControlClass::ListBox:
        return new CListBox(parent);
    case ControlClass::ProgressBar:
        return new CProgressCtrl(parent);
    }
    return nullptr;
}

void ApplyEdges(QWidget* w, const ControlTemplate& c)
{
    // A CStaticText is a QFrame through QLabel and can take the edge; a QLineEdit or QPushButton
    // is not, and stays as it was.
    auto* frame = qobject_cast<QFrame*>(w);
    if (!frame)
        return;
    if (c.exStyle & WS_EX_STATICEDGE) {
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setFrameShadow(QFrame::Sunken);
        frame->setLineWidth(1);
    }
}

}  // namespace

DialogUnits DialogUnits::FromFont(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Dividing the width of 52 letters by 26 gives twice the average, which is then halved
    // rounding up: 390 pixels give 15, then 16 / 2 = 8.
    return DialogUnits{(letters / 26 + 1) / 2, metrics.height()};
}

int DialogUnits::ToPixelsX(int dluX) const
{
    return MulDiv(dluX, baseX, 4);
}

int DialogUnits::ToPixelsY(int dluY) const
{
    return MulDiv(dluY, baseY, 8);
}

QRect DialogUnits::ToPixels(const ControlTemplate& c) const
{
    // Position and size are rounded separately, so a right edge can differ from the converted sum:
    // with baseX 7, x 2 and cx 2 end at 4 + 4 = 8, though 4 units alone make 7.
    return QRect(ToPixelsX(c.x), ToPixelsY(c.y), ToPixelsX(c.cx), ToPixelsY(c.cy));
}

QHash<int, QWidget*> BuildControls(QWidget* dialog, const DialogTemplate& dialogTemplate, const DialogUnits& units,
                                   const QHash<int, ControlFactory>& customClasses)
{
    QHash<int, QWidget*> byId;
    QList<QWidget*> groupBoxes;
    for (const ControlTemplate& c : dialogTemplate.controls) {
        const auto custom = customClasses.find(c.id);
        QWidget* w = custom != customClasses.end() ? (*custom)(c, dialog) : MakeStandard(c, dialog, units);
        w->setGeometry(units.ToPixels(c));
        // Without WS_TABSTOP a control is skipped by Tab but still takes focus on a click. This
        // replaces any policy a factory set.
        w->setFocusPolicy((c.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        if (c.windowClass == ControlClass::Button && (c.style & BS_TYPEMASK) == BS_GROUPBOX) {
            w->setFocusPolicy(Qt::NoFocus);
            groupBoxes.append(w);
        }
        ApplyEdges(w, c);
        // Controls numbered -1 are still created and owned by the dialog, just not findable here.
        // If another identifier repeats, the later control replaces the earlier in the map.
        if (c.id != -1)
            byId.insert(c.id, w);
    }
    // Frames lie beneath the controls they frame, whatever their place in
    // the template.
    for (QWidget* box : groupBoxes)
        box->lower();
    return byId;
}
