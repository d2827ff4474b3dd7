// Internal to the S3M engine: one channel's pass over a row part and the frame mixer that
// every rendering of the engine goes through.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/engine_state.h"

namespace corvina::s3m {

inline constexpr uint32_t kChannels = 16;
// Slides keep periods in this range (the same bound as the step table's index).
inline constexpr int32_t kMaxSlidePeriod = 3416;
inline constexpr int32_t kMaxVolume = 64;

// One channel's pass: it renders the row's values from `counter` up to `end` into the
// buffer. Row values map to buffer values by `rowStart + (value - rowOffset)`.
struct Pass {
  ChannelVoice& voice;
  uint32_t bit;  // the channel's bit in ActiveChannels
  uint8_t* buffer;
  uint32_t rowStart;   // buffer value index of the row part's first value
  uint32_t rowOffset;  // row value at rowStart (Engine.RowOffset)
  uint32_t room;       // buffer values left from rowStart on
  uint32_t stride;     // OutputChannels: values per frame
  uint32_t counter;    // row value of the next frame this channel writes
  uint32_t end;        // pass end: min(RowLength, rowOffset + room)
  uint32_t position;   // 16.16 sample position
  bool noteStarted;    // the fresh cell started a note
  bool resumed;        // the row was cut by the previous buffer's end
  uint32_t& order;     // the call's order position (moved by order jumps)
};

inline int32_t Clamp(int64_t v, int32_t lo, int32_t hi) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi));
}

// Bytes of sample data the mixer may read: none without data.
inline uint32_t PlayableLength(const ChannelVoice& v) {
  return v.Data != nullptr ? v.Length : 0;
}

// A sample without a loop that has played to its end.
inline bool SampleEnded(const ChannelVoice& v, uint32_t position) {
  return v.Looped == 0 && (position >> 16) >= PlayableLength(v);
}

// Sets RowLength, keeping at least one frame per row so that time always moves on.
inline void SetRowLength(uint32_t length) {
  Engine.RowLength = std::max<uint32_t>(length, 2);
}

// Values per tick: RowLength / Speed, at least 1 so that every tick pass moves on.
inline uint32_t TickLength() {
  return std::max<uint32_t>(Engine.RowLength / std::max<uint32_t>(Engine.Speed, 1), 1);
}

// Adds the voice into the buffer, one frame at a time, while the row counter is below
// `until`. Bytes past the sample's end add nothing; with `stopAtEnd` a sample without a loop
// ends the rendering there. A looped sample steps back by its loop length once per frame
// that passes the loop end. Wide: 16-bit words, else signed bytes (the sum shifted by 8).
template <bool Wide>
inline void Mix(Pass& p, uint32_t until, uint32_t step, uint32_t amplitude, bool stopAtEnd) {
  const ChannelVoice& v = p.voice;
  const uint8_t* data = v.Data;
  const uint32_t length = PlayableLength(v);
  const bool looped = v.Looped != 0;
  const uint32_t loopEnd = v.LoopEnd;
  const uint32_t loopBack = v.LoopLength << 16;  // wraps modulo 2^32 like the position
  const auto amp = static_cast<int32_t>(amplitude);
  const uint32_t stride = p.stride;
  uint32_t position = p.position;
  uint32_t counter = p.counter;
  size_t at = size_t{p.rowStart} + (counter - p.rowOffset);
  while (counter < until) {
    const uint32_t index = position >> 16;
    if (index < length) {
      const int32_t c = amp * (static_cast<int32_t>(data[index]) - 128);
      if constexpr (Wide) {
        uint8_t* word = p.buffer + at * 2;
        const auto sum =
            static_cast<uint16_t>((word[0] | (word[1] << 8)) + static_cast<uint16_t>(c));
        word[0] = static_cast<uint8_t>(sum);
        word[1] = static_cast<uint8_t>(sum >> 8);
      } else {
        p.buffer[at] = static_cast<uint8_t>(p.buffer[at] + static_cast<uint8_t>(c >> 8));
      }
    } else if (stopAtEnd && !looped) {
      break;
    }
    position += step;
    if (looped && (position >> 16) >= loopEnd) position -= loopBack;
    at += stride;
    counter += stride;
  }
  p.position = position;
  p.counter = counter;
}

// Runs the effect of an S3M command on the pass (see s3m_effects.cpp). Effects that render
// leave p.counter at the pass end, or where a sample without a loop ended.
template <bool Wide>
void RunEffect(Pass& p, uint8_t command, uint8_t info);

}  // namespace corvina::s3m
