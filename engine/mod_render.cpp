// The MOD and MTM render routines.
#include "engine/frame.h"
#include "engine/mod_format.h"
#include "engine/mtm_format.h"

namespace corvina {

// Each routine instantiates RenderWith with its format class, ModFormat or MtmFormat, and false
// for the 8-bit variant or true for the 16-bit one, passing context and buffer through unchanged.
int RenderMod8(const EngineContext& context, uint8_t* buffer) {
  return RenderWith<ModFormat, false>(context, buffer);
}

int RenderMod16(const EngineContext& context, uint8_t* buffer) {
  return RenderWith<ModFormat, true>(context, buffer);
}

int RenderMtm8(const EngineContext& context, uint8_t* buffer) {
  return RenderWith<MtmFormat, false>(context, buffer);
}

int RenderMtm16(const EngineContext& context, uint8_t* buffer) {
  return RenderWith<MtmFormat, true>(context, buffer);
}

}  // namespace corvina
