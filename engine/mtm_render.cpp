// MTM render routines. (Not written yet: every song ends at once.)
#include "engine/render.h"

namespace corvina {

int RenderMtm8(uint8_t*) { return 1; }
int RenderMtm16(uint8_t*) { return 1; }

}  // namespace corvina
