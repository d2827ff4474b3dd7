// The program's icon (icon resource 2).
#pragma once

#include <QPixmap>

namespace corvina {

// The 32 x 32 icon drawn for Corvina.
QPixmap ProgramIcon();

}  // namespace corvina
