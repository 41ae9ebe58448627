#include "ui/app_icon.h"

#include <QPainter>
#include <QPixmap>

QImage DrawAppIconImage()
{
    constexpr int kSize = 16;
    QImage image(kSize, kSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);

    const QColor face(0xF5, 0xC8, 0x1E);
    const QColor light(0xFF, 0xF0, 0x96);
    const QColor shade(0xA8, 0x7A, 0x0A);
    const QColor mark(0x4A, 0x26, 0x0C);

    p.fillRect(0, 0, kSize, kSize, face);
    // The bevel: light along the top and left, shade along the bottom and right.
    p.fillRect(0, 0, kSize, 1, light);
    p.fillRect(0, 0, 1, kSize, light);
    p.fillRect(1, 1, kSize - 2, 1, light);
    p.fillRect(1, 1, 1, kSize - 2, light);
    p.fillRect(0, kSize - 1, kSize, 1, shade);
    p.fillRect(kSize - 1, 0, 1, kSize, shade);
    p.fillRect(1, kSize - 2, kSize - 2, 1, shade);
    p.fillRect(kSize - 2, 1, 1, kSize - 2, shade);

    QPen pen(mark, 2);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    const QPoint zigzag[] = {{4, 4}, {11, 4}, {4, 11}, {11, 11}};
    p.drawPolyline(zigzag, 4);
    p.end();
    return image;
}

QIcon AppIcon()
{
    return QIcon(QPixmap::fromImage(DrawAppIconImage()));
}
