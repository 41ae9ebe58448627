// Builds a dialog's controls from its template. Dialog units become pixels
// through the dialog font's metrics, so the layout follows the font and the
// screen the way a dialog manager lays out a resource template.
#pragma once

#include "ui/dialog_template.h"

#include <QFont>
#include <QHash>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

// Horizontal unit: a quarter of the font's average character width.
// Vertical unit: an eighth of its height.
struct DialogUnits {
    int baseX = 0;  // average character width, in pixels
    int baseY = 0;  // character height, in pixels

    static DialogUnits FromFont(const QFont& font);
    int ToPixelsX(int dluX) const;
    int ToPixelsY(int dluY) const;
    QSize ToPixels(int cx, int cy) const { return {ToPixelsX(cx), ToPixelsY(cy)}; }
    QRect ToPixels(const ControlTemplate& c) const;
};

// Makes the widget for one control; for the controls whose class the
// dialog chooses itself.
using ControlFactory = std::function<QWidget*(const ControlTemplate&, QWidget* parent)>;

// Creates every control of `dialogTemplate` as a child of `dialog`, in
// template order, placed and sized by `units`, and returns those with an
// identifier other than -1, by identifier.
QHash<int, QWidget*> BuildControls(QWidget* dialog, const DialogTemplate& dialogTemplate, const DialogUnits& units,
                                   const QHash<int, ControlFactory>& customClasses);
