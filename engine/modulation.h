// Vibrato and tremolo, the same in every engine: both walk VibratoTable with the speed and depth
// kept in the voice, and their offsets accumulate (in Period or in ChannelVolume).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/pitch_tables.h"
#include "engine/engine_state.h"

namespace corvina {

inline constexpr int VIBRATO_SHIFT = 7;  // vibrato offsets are table x depth / 128
inline constexpr int TREMOLO_SHIFT = 6;  // tremolo offsets are table x depth / 64

// A nonzero info byte sets speed (high nibble) and depth (low nibble) and, on a row that starts
// a note, starts the table again; an info byte of 0 changes nothing.
inline void SetModulation(ChannelVoice& v, uint32_t info, bool noteStarted) {
  if (info == 0) return;
  v.VibratoSpeed = static_cast<int32_t>(info >> 4);
  v.VibratoDepth = static_cast<int32_t>(info & 0x0F);
  if (noteStarted) v.VibratoPos = 0;
}

// Moves on by the speed and returns the offset there, shifted right with sign (rounding toward
// minus infinity).
inline int32_t NextModulation(ChannelVoice& v, int shift) {
  v.VibratoPos = (v.VibratoPos + v.VibratoSpeed) & 63;
  return (VibratoTable[static_cast<size_t>(v.VibratoPos)] * v.VibratoDepth) >> shift;
}

}  // namespace corvina
