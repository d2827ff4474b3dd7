/*
 * Applies volume, balance and bass and treble shelves to interleaved 8- or 16-bit PCM. Configure
 * fixes the format and clears the per-channel filter memory. Process converts each sample to a
 * float on a 16-bit scale, runs two one-pole low-passes, adds the scaled shelf signals, applies
 * the channel gain, then clamps and writes back in the input format.
 */
#include "audio/sound_stage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvina {

namespace {
constexpr float kPi = 3.14159265f;
constexpr float kBassCornerHz = 200.0f;
constexpr float kTrebleCornerHz = 3000.0f;
constexpr float kShelfRangeDb = 12.0f;  // level 0 cuts, level 100 boosts by this much

// Coefficient of a one-pole low-pass with the given corner.
float LowPassCoefficient(float cornerHz, uint32_t rate) {
  return 1.0f - std::exp(-2.0f * kPi * cornerHz / static_cast<float>(rate));
}

// Linear gain of a shelf at `level` (50 neutral).
float ShelfGain(uint32_t level) {
  // Level 0 gives -12 dB (gain about 0.25), 50 gives 0 dB (1.0), 100 gives +12 dB (about 3.98).
  // Levels above 100 count as 100.
  const float db = (static_cast<float>(std::min(level, 100u)) - 50.0f) / 50.0f * kShelfRangeDb;
  return std::pow(10.0f, db / 20.0f);
}
}  // namespace

void SoundStage::Configure(uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample) {
  rate_ = sampleRate == 0 ? 22050 : sampleRate;
  channels_ = channels == 2 ? 2 : 1;
  bytesPerSample_ = bitsPerSample == 16 ? 2 : 1;
  bassLow_.fill(0.0f);
  trebleLow_.fill(0.0f);
}

void SoundStage::Process(const uint8_t* in, uint8_t* out, size_t bytes, uint64_t firstSample,
                         const SoundLevels& levels) {
  if (levels.Neutral()) {
    std::memcpy(out, in, bytes);
    return;
  }
  const float volume = static_cast<float>(std::min(levels.volume, 100u)) / 100.0f;
  // Balance as a linear pan law: the far side fades out, the near side stays at full level.
  const float balance = static_cast<float>(std::min(levels.balance, 100u));
  std::array<float, 2> channelGain{volume, volume};
  if (channels_ == 2) {
    // Balance 25 gives left 1.0 and right 0.5; balance 75 gives left 0.5 and right 1.0.
    channelGain[0] *= std::min(1.0f, (100.0f - balance) / 50.0f);
    channelGain[1] *= std::min(1.0f, balance / 50.0f);
  }
  const float bassExtra = ShelfGain(levels.bass) - 1.0f;
  const float trebleExtra = ShelfGain(levels.treble) - 1.0f;
  const float bassCoef = LowPassCoefficient(kBassCornerHz, rate_);
  const float trebleCoef = LowPassCoefficient(kTrebleCornerHz, rate_);

  const size_t samples = bytes / bytesPerSample_;
  for (size_t n = 0; n < samples; ++n) {
    // The channel comes from the absolute sample index, so a buffer that starts on a right sample
    // keeps using the right channel's filter memory.
    const auto channel = static_cast<size_t>((firstSample + n) % channels_);
    float x;
    if (bytesPerSample_ == 1) {
      x = static_cast<float>(static_cast<int>(in[n]) - 128) * 256.0f;
    } else {
      x = static_cast<float>(static_cast<int16_t>(in[2 * n] | (in[2 * n + 1] << 8)));
    }
    bassLow_[channel] += bassCoef * (x - bassLow_[channel]);
    trebleLow_[channel] += trebleCoef * (x - trebleLow_[channel]);
    // The bass shelf adds the low-passed signal scaled by gain minus 1. The treble shelf adds the
    // high-passed remainder (x minus its low-pass) in the same way, so at level 50 both terms are
    // zero.
    float y = x + bassExtra * bassLow_[channel] + trebleExtra * (x - trebleLow_[channel]);
    y = std::clamp(y * channelGain[channel], -32768.0f, 32767.0f);
    const auto value = static_cast<int32_t>(std::lround(y));
    if (bytesPerSample_ == 1) {
      // 8-bit output takes the high byte of the clamped 16-bit value and adds back the 128 offset.
      out[n] = static_cast<uint8_t>((value >> 8) + 128);
    } else {
      const auto word = static_cast<uint16_t>(static_cast<int16_t>(value));
      out[2 * n] = static_cast<uint8_t>(word & 0xFF);
      out[2 * n + 1] = static_cast<uint8_t>(word >> 8);
    }
  }
  // A trailing partial sample passes unchanged.
  const size_t done = samples * bytesPerSample_;
  if (done < bytes) std::memcpy(out + done, in + done, bytes - done);
}

}  // namespace corvina
