// The state of one song's rendering: song position, row timing, voices, the instrument table
// and the ring of position records the display follows. The program's playing song renders
// on `Engine`; a song rendered beside it (measured in the background) has a state of its own.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/playback.h"
#include "engine/tracker/tracker_state.h"
#include "loader/instrument_table.h"

namespace corvina {

inline constexpr uint32_t AUDIO_BUFFER_SIZE = 16384;  // bytes per output buffer
inline constexpr uint32_t POSITION_RING_SIZE = 32;
inline constexpr uint32_t MAX_CHANNELS = 32;

struct ChannelVoice {
  // A copy of the PlaybackInstrument row of the sample last started on the channel.
  int32_t Volume = 0;
  const uint8_t* Data = nullptr;
  int32_t Index = 0;
  uint32_t Length = 0;
  uint32_t LoopStart = 0;
  uint32_t LoopEnd = 0;
  uint32_t LoopLength = 0;
  int32_t Looped = 0;
  int32_t Finetune = 0;
  // Playing state and effect memories.
  int32_t Period = 0;     // MOD/S3M: period (larger is lower); MTM: pitch index (larger is higher)
  uint32_t Position = 0;  // 16.16 position in the sample
  int32_t EffectPending = 0;  // the row's effect stopped at a buffer end and runs again
  uint32_t EffectParam = 0;
  uint32_t SlideMemory = 0;
  int32_t ChannelVolume = 0;
  int32_t VolumeStep = 0;
  int32_t PortaSpeed = 0;
  int32_t PortaTarget = 0;
  int32_t PortaPeriod = 0;
  int32_t VibratoPos = 0;
  int32_t VibratoSpeed = 0;
  int32_t VibratoDepth = 0;
  uint32_t DelayPosition = 0;
  uint32_t TremorMemory = 0;      // S3M: last nonzero info byte of tremor (on/off times)
  std::array<uint8_t, 5> Cell{};  // the row's cell as read (MOD 4, MTM 3, S3M 5 bytes)
};

// A note start copies the nine fields of the instrument's row into the voice.
inline void CopyInstrument(ChannelVoice& v, const PlaybackInstrument& row) {
  v.Volume = row.Volume;
  v.Data = row.Data;
  v.Index = row.Index;
  v.Length = row.Length;
  v.LoopStart = row.LoopStart;
  v.LoopEnd = row.LoopEnd;
  v.LoopLength = row.LoopLength;
  v.Looped = row.Looped;
  v.Finetune = row.Finetune;
}

// One record per row, written by the render call in which the row starts. Fields are
// atomics because the display thread reads them while the engine writes.
struct PositionRecord {
  std::atomic<uint32_t> ChannelMask{0};
  std::atomic<uint8_t> OrderIndex{0};
  std::atomic<uint32_t> OutputPosition{0};
};

struct EngineState {
  uint32_t PlayOrder = 0;
  uint32_t PlayRow = 0;
  uint32_t RowOffset = 0;
  uint32_t Speed = 6;
  uint32_t Tempo = 125;
  uint32_t ReferenceRowLength = 0;
  uint32_t RowLength = 0;
  uint32_t ActiveChannels = 0;
  uint32_t TickCount = 0;
  uint32_t PatternBreakPending = 0;
  uint32_t BreakRow = 0;  // the row the pending break goes on at, in the next order
  uint32_t BackJumpDone = 0;
  uint32_t RenderedValues = 0;
  std::atomic<uint32_t> SongLength{0};  // read by the display thread
  uint32_t TremorOnPhases = 1;          // S3M tremor
  uint32_t TremorOffPhases = 0;
  uint32_t GlobalVolume = 64;  // S3M: from the song at its start, changed by V

  std::array<PositionRecord, POSITION_RING_SIZE> PositionRing;
  std::atomic<uint32_t> RingWriteIndex{0};  // advanced with release after a record is complete

  std::vector<ChannelVoice> Voices;  // the voice table: one row per channel, per song
  // The song's playable samples, built at every play start (E5 changes finetunes in it).
  InstrumentTable Instruments;
  TrackerState Tracker;  // tracker mode only

  // Writes the record for a row that starts in this call, then publishes it.
  void WritePositionRecord(uint32_t channelMask, uint32_t orderIndex, uint32_t outputPosition);
  // Zeroes every record of the ring (the write index is left alone).
  void ClearPositionRing();
  // The state at program start: no voices, speed 6, tempo 125, everything else zero.
  void Reset();
};

extern EngineState Engine;

// Sets ReferenceRowLength and RowLength of `state` for the output's rate, channels and tempo
// scale and the state's Speed and Tempo.
void ComputeRowLength(EngineState& state, const OutputFormat& format);

// Row length for the state's ReferenceRowLength at `speed` and `tempo`, in exactly the integer
// order the effects use when they change speed or tempo mid-row; always even.
uint32_t RowLengthFor(const EngineState& state, uint32_t speed, uint32_t tempo);

}  // namespace corvina
