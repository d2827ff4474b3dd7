/*
 * Defines the playing song's state, its position ring and its row timing. WritePositionRecord
 * fills a slot with relaxed stores, then publishes it by advancing RingWriteIndex with release, so
 * a reader that loads the index with acquire sees the complete record. Row length comes from the
 * output format first (ComputeRowLength) and then from speed and tempo (RowLengthFor).
 */
#include "engine/engine_state.h"

#include "core/playback.h"

namespace corvina {

EngineState Engine;

void EngineState::WritePositionRecord(uint32_t channelMask, uint32_t orderIndex,
                                      uint32_t outputPosition) {
  const uint32_t n = RingWriteIndex.load(std::memory_order_relaxed);
  // The index only grows and is reduced modulo 32, so the 33rd record overwrites the first.
  // Because 2^32 is a multiple of 32, the slot order also stays consistent when the counter wraps.
  PositionRecord& r = PositionRing[n % POSITION_RING_SIZE];
  r.ChannelMask.store(channelMask, std::memory_order_relaxed);
  r.OrderIndex.store(static_cast<uint8_t>(orderIndex), std::memory_order_relaxed);
  r.OutputPosition.store(outputPosition, std::memory_order_relaxed);
  RingWriteIndex.store(n + 1, std::memory_order_release);
}

void EngineState::ClearPositionRing() {
  for (PositionRecord& r : PositionRing) {
    r.ChannelMask.store(0, std::memory_order_relaxed);
    r.OrderIndex.store(0, std::memory_order_relaxed);
    r.OutputPosition.store(0, std::memory_order_relaxed);
  }
}

void EngineState::Reset() {
  PlayOrder = PlayRow = RowOffset = 0;
  Speed = 6;
  Tempo = 125;
  ReferenceRowLength = RowLength = 0;
  ActiveChannels = TickCount = PatternBreakPending = BreakRow = BackJumpDone = 0;
  GlobalVolume = 64;
  RenderedValues = 0;
  SongLength = 0;
  TremorOnPhases = 1;
  TremorOffPhases = 0;
  ClearPositionRing();
  RingWriteIndex = 0;
  Voices.clear();
  Voices.shrink_to_fit();
  Instruments.clear();
  Instruments.shrink_to_fit();
  Tracker = TrackerState{};
}

uint32_t RowLengthFor(const EngineState& state, uint32_t speed, uint32_t tempo) {
  if (tempo == 0) return 0;  // callers never pass it; keeps a damaged state from dividing by zero
  // Dividing by tempo before multiplying by speed truncates early. With a reference of 2646, tempo
  // 125 and speed 3, the result is 2646 * 125 / 125 * 3 / 6 = 1323, and masking to even gives
  // 1322.
  const uint32_t length = ((state.ReferenceRowLength * 125u) / tempo) * speed / 6u;
  return length & ~1u;
}

void ComputeRowLength(EngineState& state, const OutputFormat& format) {
  uint32_t scale = format.TempoScale;
  // Scales below 10 percent are raised to 10, so a row is at most ten times its normal length.
  if (scale < 10) scale = 10;
  const double rate = format.SampleRate;
  const double channels = format.OutputChannels;
  // 44100 Hz stereo at 100 percent gives 44100 / 22050 * 5292 * 1 = 10584; 22050 Hz mono gives
  // 2646.
  const double reference = rate / 22050.0 * (2646.0 * channels) * (100.0 / scale);
  state.ReferenceRowLength = static_cast<uint32_t>(reference) & ~1u;
  state.RowLength = RowLengthFor(state, state.Speed, state.Tempo);
}

}  // namespace corvina
