// The state of tracker-mode playback: every sample as 16-bit values, the channels, the song
// position at tick resolution and the mixing buffer. It lives in EngineState, is sized when a
// song's tables are allocated and is never resized while the song renders.
#pragma once

#include <cstdint>
#include <vector>

namespace corvina {

inline constexpr int16_t TRACKER_NO_SAMPLE = -1;

// A sample ready to mix: its frames start at `offset` in TrackerState::SampleData (two values
// per frame for a stereo sample, left first).
struct TrackerSample {
  uint32_t Offset = 0;
  uint32_t Length = 0;  // frames; 0 for a sample without data
  uint32_t LoopStart = 0;
  uint32_t LoopEnd = 0;
  bool Looped = false;
  bool Stereo = false;
  int32_t Volume = 0;     // default volume, 0..64
  int32_t Finetune = 0;   // MOD, MTM: eighths of a semitone
  uint32_t C2spd = 8363;  // S3M: the rate of its C-4
};

// A waveform of vibrato or tremolo: 0 sine, 1 ramp down, 2 square, 3 random; +4 keeps the
// position when a note starts.
struct Oscillator {
  uint8_t Position = 0;
  uint8_t Speed = 0;
  uint8_t Depth = 0;
  uint8_t Waveform = 0;
};

struct TrackerChannel {
  // What plays.
  int16_t Sample = TRACKER_NO_SAMPLE;  // index into TrackerState::Samples
  uint32_t Instrument = 0;             // the last instrument number named (1-based)
  uint64_t Position = 0;               // 32.32 frames
  bool Playing = false;
  bool Enabled = true;  // S3M: channels set to 16 or more are never heard

  // Pitch and volume: the row's values and this tick's (with arpeggio, vibrato, tremolo...).
  int32_t Period = 0;
  int32_t OutPeriod = 0;
  int32_t Volume = 0;  // 0..64
  int32_t OutVolume = 0;
  int32_t Pan = 128;  // 0 left .. 255 right
  int32_t Finetune = 0;
  uint32_t C2spd = 8363;

  // The row's cell.
  uint32_t Note = 0;  // format's note value; 0 none
  uint32_t CellInstrument = 0;
  int32_t CellVolume = -1;  // -1: none
  uint32_t Command = 0;
  uint32_t Param = 0;

  // Effect memories.
  uint32_t LastParam = 0;  // S3M: the last nonzero info byte of D, E, F, I, J, K, L, Q, R, S
  uint32_t PortaSpeed = 0;
  int32_t PortaTarget = 0;
  uint32_t OffsetMemory = 0;
  Oscillator Vibrato;
  Oscillator Tremolo;
  uint32_t RetriggerCount = 0;
  uint32_t TremorCount = 0;
  bool TremorOn = true;
  uint32_t LoopRow = 0;    // pattern loop start
  uint32_t LoopCount = 0;  // repeats left; 0: not looping
  uint32_t DelayTick = 0;  // note delay: the tick the row's note starts at (0: none pending)

  // This tick's mix: step in 32.32 frames per output frame and the factors of each side.
  uint64_t Step = 0;
  int32_t GainLeft = 0;
  int32_t GainRight = 0;
};

struct TrackerState {
  std::vector<int16_t> SampleData;
  std::vector<TrackerSample> Samples;
  std::vector<TrackerChannel> Channels;
  std::vector<int32_t> Mix;      // one buffer's frames, two values each in stereo
  std::vector<uint8_t> Visited;  // a byte per (order, row) played, to find where a song repeats

  // Song position.
  uint32_t Order = 0;
  uint32_t Row = 0;
  uint32_t Tick = 0;       // the tick of the row that comes next
  bool Repeating = false;  // the row is played again by a pattern delay
  uint32_t DelayRows = 0;  // pattern delay: repeats of the row still to come
  uint32_t Speed = 6;
  uint32_t Tempo = 125;
  uint32_t GlobalVolume = 64;
  bool Ended = false;

  // Where the row now playing leads.
  bool JumpPending = false;
  uint32_t JumpOrder = 0;
  bool BreakPending = false;
  uint32_t BreakRow = 0;
  bool LoopPending = false;
  uint32_t LoopRow = 0;

  // Time.
  uint32_t FramesLeftInTick = 0;
  uint64_t FramesRendered = 0;   // since the song's start
  int32_t MixGain = 0;           // the gain of a channel at full volume, centre
  bool SevenBitPanning = false;  // MOD: 8xx from 00 (left) to 80 (right)
};

}  // namespace corvina
