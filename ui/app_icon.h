// The application icon: a yellow bevelled square with a dark brown zigzag,
// in every size the desktop's icon theme has it, rendered at build time
// from the one drawing of it (data/movlark.svg) and carried in the program.
#pragma once

#include <QIcon>

QIcon AppIcon();
