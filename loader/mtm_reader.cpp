// MTM files. (Reader not written yet: every MTM file is refused.)
#include "loader/readers.h"

namespace corvina {

int ReadMtmFile() { return 1; }

}  // namespace corvina
