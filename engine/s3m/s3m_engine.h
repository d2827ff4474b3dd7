// The S3M engine's pitch and volume arithmetic. The render routines are declared in
// engine/engine.h (RenderS3m8, RenderS3m16).
#pragma once

#include <cstdint>

namespace corvina {

struct LoadedSong;

// S3M period of a note byte (semitone in bits 7-4, octave in bits 3-0) for instrument row
// `instrument`: PeriodTable[note + 3] / 4 * 16 * 8363 / C2SPD. A C2SPD whose low 16 bits are
// 0, or a missing record, counts as 8363; notes past the table take its last entry.
uint32_t S3mNotePeriod(const LoadedSong& song, uint8_t note, int32_t instrument);

// 16.16 sample step per frame for an S3M period at `sampleRate`. The table index, a quarter
// of the period, is clamped to 0-3416; negative periods count as 0.
uint32_t S3mStep(int32_t period, uint32_t sampleRate);

// Mixing amplitude of a channel volume: (global volume * ((volume * outputChannels) >> 1))
// >> 6. Negative volumes count as 0.
uint32_t S3mAmplitude(uint32_t globalVolume, int32_t volume, uint32_t outputChannels);

}  // namespace corvina
