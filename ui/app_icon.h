// The application icon: a yellow bevelled square with a dark brown zigzag,
// drawn in code at 16 x 16 pixels.
#pragma once

#include <QIcon>
#include <QImage>

QImage DrawAppIconImage();
QIcon AppIcon();
