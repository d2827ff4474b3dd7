// The playback instrument table: one uniform row per sample (MOD, MTM) or instrument (S3M),
// copied into a channel's voice when a note starts.
#pragma once

#include <cstdint>
#include <vector>

namespace corvina {

struct PlaybackInstrument {
  int32_t Volume = 0;             // default volume as the file gives it (not clamped)
  const uint8_t* Data = nullptr;  // sample bytes, or none
  int32_t Index = 0;              // the row's own number
  uint32_t Length = 0;            // bytes of data
  uint32_t LoopStart = 0;
  uint32_t LoopEnd = 0;     // min(Length, the format's loop end), unsigned
  uint32_t LoopLength = 0;  // LoopEnd - LoopStart (wraps when the loop starts past its end)
  int32_t Looped = 0;       // 1 when LoopLength, taken as signed, is above 2
  int32_t Finetune = 0;     // eighths of a semitone, -8..7 for MOD and MTM; 0 for S3M
};

struct LoadedSong;
using InstrumentTable = std::vector<PlaybackInstrument>;

// Rebuilds `table` from the song's sample records: 32 rows for MOD and MTM,
// S3mInstrumentCount rows for S3M; nothing for SongKind 0. The rows point into the song's
// sample data, so the table must not outlive the song.
void BuildInstrumentTable(const LoadedSong& song, InstrumentTable& table);

// Sizes `table` for the song's kind (all rows zero). Returns false when it cannot be
// allocated.
bool AllocInstrumentTable(const LoadedSong& song, InstrumentTable& table);

}  // namespace corvina
