// Tracker-mode mixing: a voice of 16-bit values resampled into a sum of 32 bits a side, and the
// sum turned into the output with saturation. Between a loop's end (or the sample's) and the tick's
// end the voice is a straight multiply-add with no test per value. Internal to the engine.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/tracker/tracker_state.h"

namespace corvina::tracker {

// In stereo output a frame of the sum is two 32-bit values that are added to as one 64-bit
// value: the left side in its low half, the right side above it. A sample value times the
// packed gains (right << 32) + left then adds both sides with one multiply and one add. A
// negative left side borrows one from the right half, which Saturate gives back. Exact as long
// as each side's sum fits in 32 bits, which the channels' gains guarantee.
inline int64_t PackGains(int32_t left, int32_t right) {
  return (int64_t{right} << 32) + left;
}

// Where the two halves of a packed frame lie in memory.
constexpr size_t kLowHalf = std::endian::native == std::endian::little ? 0 : 1;
constexpr size_t kHighHalf = 1 - kLowHalf;

inline void AddPacked(int32_t* frame, int64_t value) {
  uint64_t sum;
  std::memcpy(&sum, frame, sizeof sum);
  sum += static_cast<uint64_t>(value);
  std::memcpy(frame, &sum, sizeof sum);
}

// Adds `frames` frames of the channel's voice into `mix` (two values a frame in stereo output,
// see above), from its position on, at its step and gains. Returns false when a sample without a
// loop has played to its end.
template <bool kStereoOut, bool kStereoSample>
bool MixVoice(TrackerChannel& ch, const TrackerSample& s, const int16_t* data, int32_t* mix,
              uint32_t frames) {
  uint64_t position = ch.Position;
  const uint64_t step = ch.Step;
  const int64_t left = ch.GainLeft;
  const int64_t right = ch.GainRight;
  const int64_t both = kStereoOut ? PackGains(ch.GainLeft, ch.GainRight) : left;
  const uint64_t end = uint64_t{s.Looped ? s.LoopEnd : s.Length} << 32;
  const uint64_t loopLength = uint64_t{s.LoopEnd - s.LoopStart} << 32;
  bool playing = true;
  while (frames > 0) {
    if (position >= end) {
      if (!s.Looped || loopLength == 0) {
        playing = false;
        break;
      }
      position = (uint64_t{s.LoopStart} << 32) + (position - end) % loopLength;
    }
    // Frames before the position reaches the end: none of them needs a test.
    uint32_t run = frames;
    if (step != 0) {
      const uint64_t reach = (end - position + step - 1) / step;
      if (reach < run) run = static_cast<uint32_t>(reach);
    }
    constexpr size_t kStride = kStereoOut ? 2 : 1;
    int32_t* out = mix;
    int32_t* const stop = mix + size_t{run} * kStride;
    for (; out != stop; out += kStride) {
      const size_t i = static_cast<size_t>(position >> 32);
      if constexpr (kStereoSample) {
        const int64_t l = data[2 * i];
        const int64_t r = data[2 * i + 1];
        if constexpr (kStereoOut) {
          AddPacked(out, l * left + ((r * right) << 32));
        } else {
          *out += static_cast<int32_t>(((l + r) >> 1) * left);
        }
      } else if constexpr (kStereoOut) {
        AddPacked(out, int64_t{data[i]} * both);
      } else {
        *out += static_cast<int32_t>(data[i] * left);
      }
      position += step;
    }
    mix = stop;
    frames -= run;
  }
  ch.Position = position;
  return playing;
}

// Moves a silent voice on by `frames` frames as MixVoice would, adding nothing. Returns false
// when a sample without a loop has played to its end.
inline bool SkipVoice(TrackerChannel& ch, const TrackerSample& s, uint32_t frames) {
  const uint64_t end = uint64_t{s.Looped ? s.LoopEnd : s.Length} << 32;
  const uint64_t loopLength = uint64_t{s.LoopEnd - s.LoopStart} << 32;
  uint64_t position = ch.Position + ch.Step * frames;
  if (position >= end) {
    if (!s.Looped || loopLength == 0) {
      ch.Position = position;
      return false;
    }
    position = (uint64_t{s.LoopStart} << 32) + (position - end) % loopLength;
  }
  ch.Position = position;
  return true;
}

// One output value from a side's sum: shifted down by `shift`, saturated to 16 bits (signed
// little-endian) or 8 bits (unsigned).
inline void PutValue(uint8_t* out, size_t at, int32_t sum, bool wide, int shift) {
  if (wide) {
    const auto v = static_cast<int16_t>(std::clamp(sum >> shift, -32768, 32767));
    out[2 * at] = static_cast<uint8_t>(v);
    out[2 * at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  } else {
    out[at] = static_cast<uint8_t>(std::clamp(sum >> (shift + 8), -128, 127) + 128);
  }
}

// Writes `frames` frames of the sum as output (PutValue). Where SSE2 is there, eight values at a
// time: its saturating packs are the clamps.
template <bool kStereoOut>
void Saturate(const int32_t* mix, size_t frames, uint8_t* out, bool wide, int shift) {
  const size_t count = kStereoOut ? 2 * frames : frames;
  size_t i = 0;
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    // The right values (odd places) get back what a negative left value borrowed.
    const __m128i rightPlaces = _mm_set_epi32(-1, 0, -1, 0);
    auto load = [&](size_t at, __m128i by) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mix + at));
      if constexpr (kStereoOut) {
        const __m128i borrowed = _mm_slli_si128(_mm_srai_epi32(x, 31), 4);
        x = _mm_sub_epi32(x, _mm_and_si128(borrowed, rightPlaces));
      }
      return _mm_sra_epi32(x, by);
    };
    if (wide) {
      const __m128i by = _mm_cvtsi32_si128(shift);
      for (; i + 8 <= count; i += 8) {
        const __m128i values = _mm_packs_epi32(load(i, by), load(i + 4, by));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), values);
      }
    } else {
      const __m128i by = _mm_cvtsi32_si128(shift + 8);
      const __m128i offset = _mm_set1_epi8(static_cast<char>(0x80));
      for (; i + 16 <= count; i += 16) {
        const __m128i low = _mm_packs_epi32(load(i, by), load(i + 4, by));
        const __m128i high = _mm_packs_epi32(load(i + 8, by), load(i + 12, by));
        const __m128i values = _mm_xor_si128(_mm_packs_epi16(low, high), offset);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), values);
      }
    }
  }
#endif
  // What is left (i stays at a frame's start).
  if constexpr (kStereoOut) {
    for (; i < count; i += 2) {
      const int32_t left = mix[i + kLowHalf];
      const int32_t right = mix[i + kHighHalf] - (left >> 31);
      PutValue(out, i, left, wide, shift);
      PutValue(out, i + 1, right, wide, shift);
    }
  } else {
    for (; i < count; ++i) PutValue(out, i, mix[i], wide, shift);
  }
}

}  // namespace corvina::tracker
