// The render routines: each fills one 16 384-byte buffer with the next stretch of the loaded
// song. Result 0: the buffer is full and the song goes on. Result 1: the song ended before the
// buffer was full; the buffer must not be played. A call after the end renders again from the
// stored position. 8-bit routines leave unsigned PCM, 16-bit routines signed little-endian PCM,
// frames interleaved left, right when Playback.OutputChannels is 2.
#pragma once

#include <cstdint>

namespace corvina {

using RenderRoutine = int (*)(uint8_t* buffer);

int RenderMod8(uint8_t* buffer);
int RenderMod16(uint8_t* buffer);
int RenderS3m8(uint8_t* buffer);
int RenderS3m16(uint8_t* buffer);
int RenderMtm8(uint8_t* buffer);
int RenderMtm16(uint8_t* buffer);

// The routine for a song kind and output width, or nullptr for a kind that has none.
RenderRoutine RenderRoutineFor(uint8_t songKind, bool output16Bit);

}  // namespace corvina
