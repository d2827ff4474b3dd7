// S3M render routines. (Not written yet: every song ends at once.)
#include "engine/render.h"

namespace corvina {

int RenderS3m8(uint8_t*) { return 1; }
int RenderS3m16(uint8_t*) { return 1; }

}  // namespace corvina
