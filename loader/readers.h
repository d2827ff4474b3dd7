// The three module readers. Each reads the reader's file into the holdings of its song and
// returns 0 on success, 1 on failure (after showing the message its format calls for, if any).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/playback.h"

namespace corvina {

struct LoadedSong;
struct SongReader;

int ReadModFile(SongReader& reader);
int ReadS3mFile(SongReader& reader);
int ReadMtmFile(SongReader& reader);

// Channel count a MOD signature (the 4 bytes at offset 1080) names by the original rules, or 0
// when it is not a 31-sample signature there.
uint32_t ChannelsFromSignature(const uint8_t* sig);

// Note index of a MOD period: the PeriodTable index within 2 of it (the lower note when both
// neighbours are), or 255 when none is.
uint8_t PeriodToNote(uint32_t period);

// Decodes a packed S3M pattern (starting with its 16-bit length; may be empty) into a
// 64 x 32 grid of 5-byte cells: note (semitone high, octave low), instrument, volume, command,
// info. Read for exact playback, instruments of `song` give the volume a note without one
// starts at and empty fields are 0; read for tracker playback, a missing note or volume is
// 255 (the tracker engine tells "no volume" from volume 0). Reads only the bytes of `packed`.
void UnpackS3mPattern(const LoadedSong& song, uint8_t* grid, const uint8_t* packed,
                      size_t packedSize, PlaybackMode mode = PlaybackMode::Exact);

// Turns a finetune byte into its signed form: low nibble 8..15 becomes that nibble - 16,
// any other byte is kept (MOD and MTM records).
inline uint8_t NormaliseFinetune(uint8_t b) {
  const uint8_t low = b & 0x0F;
  return low >= 8 ? static_cast<uint8_t>(low - 16) : b;
}

}  // namespace corvina
