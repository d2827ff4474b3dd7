// MOD render routines. (Not written yet: every song ends at once.)
#include "engine/render.h"

namespace corvina {

int RenderMod8(uint8_t*) { return 1; }
int RenderMod16(uint8_t*) { return 1; }

}  // namespace corvina
