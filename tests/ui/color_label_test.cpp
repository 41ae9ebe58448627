// The comment label's own colours.
#include "ui/color_label.h"

#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

namespace {

// Reads the application's palette at the time of the call, so the expected colour follows whatever
// desktop colours the test runs under.
COLORREF PaletteColor(QPalette::ColorRole role)
{
    return ColorRefFromColor(QApplication::palette().color(QPalette::Active, role));
}

// Counts the pixels of the drawn label near the given colour.
int PixelsNear(QWidget& w, QColor colour)
{
    const QImage image = w.grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            // Adds 1 when the three channel differences sum to less than 60, which lets slightly
            // blended glyph edges count. For red, (255, 30, 29) is 59 away and counts; (255, 30,
            // 30) is 60 away and does not.
            n += std::abs(p.red() - colour.red()) + std::abs(p.green() - colour.green()) +
                     std::abs(p.blue() - colour.blue()) <
                 60;
        }
    return n;
}

TEST(ColorRef, RedIsTheLowByte)
{
    EXPECT_EQ(ColorFromColorRef(0x000000FF), QColor(255, 0, 0));
    EXPECT_EQ(ColorFromColorRef(0x00FF0000), QColor(0, 0, 255));
    // Three different bytes show up any swapped channel: 0x56 is red, 0x34 green and 0x12 blue.
    EXPECT_EQ(ColorFromColorRef(0x00123456), QColor(0x56, 0x34, 0x12));
    EXPECT_EQ(ColorRefFromColor(QColor(0x56, 0x34, 0x12)), 0x00123456u);
}

TEST(ColorLabel, StartsInTheButtonTextColourAndDrawsTheColourSet)
{
    CColorLabel label;
    label.resize(200, 40);
    label.setText("Conversion could not be started.");
    EXPECT_EQ(label.TextColor(), PaletteColor(QPalette::ButtonText));
    EXPECT_EQ(label.BackgroundColor(), PaletteColor(QPalette::Window));
    // No red before the colour is set, so the red counted later comes from SetTextColor.
    EXPECT_EQ(PixelsNear(label, Qt::red), 0);

    label.SetTextColor(0x000000FF);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_GT(PixelsNear(label, Qt::red), 0);

    label.SetTextColor(0x00FF0000);
    // The old colour must be gone entirely, not just painted over in part.
    EXPECT_EQ(PixelsNear(label, Qt::red), 0);
    EXPECT_GT(PixelsNear(label, Qt::blue), 0);

    // Changing the text keeps the colour.
    label.setText("File converted successfully");
    EXPECT_EQ(label.TextColor(), 0x00FF0000u);
}

TEST(ColorLabel, DesktopColourChangesReachTheTextOnlyThroughMinusOne)
{
    // The application palette is shared by the whole process, so it is put back at the end for
    // later tests.
    const QPalette saved = QApplication::palette();
    CColorLabel label;
    const COLORREF background = label.BackgroundColor();
    label.SetTextColor(0x000000FF);

    QPalette changed = saved;
    changed.setColor(QPalette::ButtonText, QColor(0x10, 0x80, 0x20));
    changed.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    // Both roles the label started from change here, yet neither its text nor its background may
    // follow.
    QApplication::setPalette(changed);

    EXPECT_EQ(label.TextColor(), 0x000000FFu);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(label.BackgroundColor(), background);

    // The default is looked up anew: the text takes the changed ButtonText, while the background
    // keeps its first colour.
    label.SetTextColor(kDefaultTextColor);
    EXPECT_EQ(label.TextColor(), ColorRefFromColor(QColor(0x10, 0x80, 0x20)));
    EXPECT_EQ(label.BackgroundColor(), background);
    QApplication::setPalette(saved);
}

}  // namespace
