// Tracker-mode mixing: a voice of 16-bit values resampled into a 32-bit sum, and the sum turned
// into the output with saturation. Between a loop's end (or the sample's) and the tick's end
// the voice is a straight multiply-add with no test per value. Internal to the engine.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/tracker/tracker_state.h"

namespace corvina::tracker {

// Which sides of a stereo output a voice reaches: both, or one only (a channel panned hard to
// one side adds nothing to the other, and need not be added there).
enum class Sides { Both, LeftOnly, RightOnly };

// Adds `frames` frames of the channel's voice into `mix` (two values a frame in stereo output),
// from its position on, at its step and gains. Returns false when a sample without a loop has
// played to its end.
template <bool kStereoOut, bool kStereoSample, Sides kSides = Sides::Both>
bool MixVoice(TrackerChannel& ch, const TrackerSample& s, const int16_t* data, int32_t* mix,
              uint32_t frames) {
  uint64_t position = ch.Position;
  const uint64_t step = ch.Step;
  const int32_t left = ch.GainLeft;
  const int32_t right = ch.GainRight;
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
        const int32_t l = data[2 * i];
        const int32_t r = data[2 * i + 1];
        if constexpr (kStereoOut) {
          if constexpr (kSides != Sides::RightOnly) out[0] += l * left;
          if constexpr (kSides != Sides::LeftOnly) out[1] += r * right;
        } else {
          out[0] += ((l + r) >> 1) * left;
        }
      } else {
        const int32_t v = data[i];
        if constexpr (kStereoOut) {
          if constexpr (kSides != Sides::RightOnly) out[0] += v * left;
          if constexpr (kSides != Sides::LeftOnly) out[1] += v * right;
        } else {
          out[0] += v * left;
        }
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

// Writes `count` summed values as output: shifted down by `shift`, saturated to 16 bits (signed
// little-endian) or 8 bits (unsigned).
inline void Saturate(const int32_t* mix, size_t count, uint8_t* out, bool wide, int shift) {
  if (wide) {
    for (size_t i = 0; i < count; ++i) {
      const auto v = static_cast<int16_t>(std::clamp(mix[i] >> shift, -32768, 32767));
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out + 2 * i, &v, 2);  // one 16-bit store
      } else {
        out[2 * i] = static_cast<uint8_t>(v);
        out[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
      }
    }
  } else {
    for (size_t i = 0; i < count; ++i) {
      const int32_t v = std::clamp(mix[i] >> (shift + 8), -128, 127);
      out[i] = static_cast<uint8_t>(v + 128);
    }
  }
}

}  // namespace corvina::tracker
