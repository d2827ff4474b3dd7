/*
 * Selects a render routine by song kind: SONG_MOD, SONG_S3M and SONG_MTM each give their 16-bit
 * routine when output16Bit is set, otherwise their 8-bit one.
 */
#include "engine/render.h"

#include "loader/song.h"

namespace corvina {

RenderRoutine RenderRoutineFor(uint8_t songKind, bool output16Bit) {
  switch (songKind) {
    case SONG_MOD:
      return output16Bit ? RenderMod16 : RenderMod8;
    case SONG_S3M:
      return output16Bit ? RenderS3m16 : RenderS3m8;
    case SONG_MTM:
      return output16Bit ? RenderMtm16 : RenderMtm8;
    default:
      return nullptr;
  }
}

}  // namespace corvina
