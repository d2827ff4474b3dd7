// Voice mixing, the same for every format: one channel's voice resampled into the output
// buffer, without interpolation or clipping. Internal to the engine.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/engine_state.h"

namespace corvina::mix {

// 8-bit output: 16 384 values accumulated as signed bytes (each product floor-divided by the
// format's divisor), made unsigned at the buffer's end.
struct Out8 {
  static constexpr uint32_t kCapacity = AUDIO_BUFFER_SIZE;
  static constexpr uint32_t kBytesPerValue = 1;
  static constexpr bool kWide = false;
  // `divisor` is positive.
  static void Add(uint8_t* buffer, uint32_t index, int32_t product, int32_t divisor) {
    int32_t q = product / divisor;
    if (product % divisor < 0) --q;  // round toward minus infinity
    buffer[index] = static_cast<uint8_t>(buffer[index] + static_cast<uint32_t>(q));
  }
  static void Finish(uint8_t* buffer) {
    for (uint32_t i = 0; i < AUDIO_BUFFER_SIZE; ++i)
      buffer[i] = static_cast<uint8_t>(buffer[i] + 0x80);
  }
};

// The same for a divisor that is a power of two, given as its exponent: an arithmetic shift
// rounds toward minus infinity as the division does, in one instruction.
struct Out8Shift : Out8 {
  static void Add(uint8_t* buffer, uint32_t index, int32_t product, int32_t shift) {
    buffer[index] = static_cast<uint8_t>(buffer[index] + static_cast<uint32_t>(product >> shift));
  }
};

// 16-bit output: 8 192 signed little-endian values; sums wrap modulo 65 536.
struct Out16 {
  static constexpr uint32_t kCapacity = AUDIO_BUFFER_SIZE / 2;
  static constexpr uint32_t kBytesPerValue = 2;
  static constexpr bool kWide = true;
  static void Add(uint8_t* buffer, uint32_t index, int32_t product, int32_t /*divisor*/) {
    uint8_t* p = buffer + 2 * index;
    const uint32_t sum = (p[0] | (uint32_t{p[1]} << 8)) + static_cast<uint32_t>(product);
    p[0] = static_cast<uint8_t>(sum);
    p[1] = static_cast<uint8_t>(sum >> 8);
  }
  static void Finish(uint8_t*) {}
};

// Sample bytes as values -128..127.
struct SignedSamples {
  static int32_t Value(uint8_t b) { return static_cast<int8_t>(b); }
};
struct UnsignedSamples {
  static int32_t Value(uint8_t b) { return int32_t{b} - 128; }
};

// Where a span stops early, besides its end.
enum class StopAt {
  Never,        // runs to the span's end, mixing nothing while past the sample's end
  SampleEnd,    // where the position reaches the sample's end, looped or not
  UnloopedEnd,  // where a sample without a loop reaches its end
};

// Where a channel's values go: the buffer, the distance between two values of one output
// channel (OutputChannels) and the 8-bit divisor (or its exponent for Out8Shift).
struct MixTarget {
  uint8_t* buffer = nullptr;
  uint32_t stride = 1;
  int32_t divisor8 = 128;
};

// The running state of one channel's span: the 16.16 sample position, the buffer value index
// the next value goes to, and the row counter (values into the row).
struct SpanCursor {
  uint32_t position = 0;
  uint32_t out = 0;
  uint32_t counter = 0;
};

// Bytes of sample data the mixer may read: none without data.
inline uint32_t PlayableLength(const ChannelVoice& v) {
  return v.Data != nullptr ? v.Length : 0;
}

// True when the position has reached the voice's end.
inline bool PastEnd(const ChannelVoice& v, uint32_t position) {
  return (position >> 16) >= PlayableLength(v);
}

// `n` values of a stretch that needs no test, from `position` on; returns the position after
// them. Kept out of line: inlined into a format's large render routine, the loop's state ends
// up in memory instead of registers.
template <class Out, class Sample>
[[gnu::noinline]] uint32_t MixStraight(const uint8_t* data, uint8_t* buffer, uint32_t out,
                                       uint32_t stride, uint32_t position, uint32_t step,
                                       int32_t factor, int32_t divisor, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) {
    Out::Add(buffer, out, Sample::Value(data[position >> 16]) * factor, divisor);
    out += stride;
    position += step;
  }
  return position;
}

// Renders values of voice `v` times `factor` until the row counter reaches `spanEnd`,
// stopping early as `kStop` says. A looping voice has its loop length taken off once when the
// position passes LoopEnd.
template <class Out, class Sample, StopAt kStop>
inline void MixSpan(const ChannelVoice& v, SpanCursor& c, uint32_t step, int32_t factor,
                    uint32_t spanEnd, const MixTarget& t) {
  const uint8_t* data = v.Data;
  const uint32_t length = PlayableLength(v);
  const bool looped = v.Looped != 0;
  const uint32_t loopEnd = v.LoopEnd;
  const uint32_t loopBack = v.LoopLength << 16;  // wraps modulo 2^32 like the position
  uint8_t* buffer = t.buffer;
  const uint32_t stride = t.stride;
  const int32_t divisor = t.divisor8;
  uint32_t position = c.position;
  uint32_t out = c.out;
  uint32_t counter = c.counter;
  // Below `bound` a position needs no test: it lies inside the data and before the loop's end,
  // and stepping cannot wrap it.
  const uint64_t bound =
      std::min(uint64_t{looped ? std::min(length, loopEnd) : length} << 16, uint64_t{1} << 32);
  while (counter < spanEnd) {
    if (position < bound) {
      const uint32_t frames = (spanEnd - counter + stride - 1) / stride;
      // Frames after which the position is still below the bound: a straight multiply-add.
      const uint64_t inside = step == 0 ? frames : (bound - 1 - position) / step;
      const auto n = static_cast<uint32_t>(std::min<uint64_t>(inside, frames));
      position =
          MixStraight<Out, Sample>(data, buffer, out, stride, position, step, factor, divisor, n);
      out += n * stride;
      counter += n * stride;
      if (n != 0) continue;
    }
    const uint32_t i = position >> 16;
    if (i < length) {
      Out::Add(buffer, out, Sample::Value(data[i]) * factor, divisor);
    } else if constexpr (kStop == StopAt::SampleEnd) {
      break;
    } else if constexpr (kStop == StopAt::UnloopedEnd) {
      if (!looped) break;
    }
    out += stride;
    counter += stride;
    position += step;
    if (looped && (position >> 16) >= loopEnd) position -= loopBack;
  }
  c.position = position;
  c.out = out;
  c.counter = counter;
}

}  // namespace corvina::mix
