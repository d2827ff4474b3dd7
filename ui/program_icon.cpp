/*
 * Builds the program's icon pixmap from the included XPM image.
 */
#include "ui/program_icon.h"

#include "res/corvina.xpm"

namespace corvina {

QPixmap ProgramIcon() {
  return QPixmap(corvina_icon_xpm);
}

}  // namespace corvina
