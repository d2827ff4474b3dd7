// The software volume and tone stage of the SDL device.
#include "audio/sound_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace corvina {
namespace {

// Interleaved 16-bit PCM of a sine of `hz` at `amplitude`, the same on every channel.
std::vector<uint8_t> Sine16(double hz, double amplitude, uint32_t rate, uint32_t channels,
                            size_t frames) {
  std::vector<uint8_t> pcm;
  for (size_t n = 0; n < frames; ++n) {
    const auto v = static_cast<int16_t>(
        std::lround(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(n) / rate)));
    for (uint32_t c = 0; c < channels; ++c) {
      pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF));
      pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
  }
  return pcm;
}

// Peak of channel `channel` over the second half of the signal (the filters have settled).
int Peak16(const std::vector<uint8_t>& pcm, uint32_t channels, uint32_t channel) {
  const size_t frames = pcm.size() / 2 / channels;
  int peak = 0;
  for (size_t f = frames / 2; f < frames; ++f) {
    const size_t at = 2 * (f * channels + channel);
    const auto v = static_cast<int16_t>(pcm[at] | (pcm[at + 1] << 8));
    peak = std::max(peak, std::abs(static_cast<int>(v)));
  }
  return peak;
}

std::vector<uint8_t> ThroughStage(const std::vector<uint8_t>& in, uint32_t rate, uint32_t channels,
                                  uint32_t bits, SoundLevels levels) {
  SoundStage stage;
  stage.Configure(rate, channels, bits);
  std::vector<uint8_t> out(in.size());
  // In two calls, as the device hands buffers on in pieces.
  const size_t half = in.size() / 2;
  stage.Process(in.data(), out.data(), half, 0, levels);
  stage.Process(in.data() + half, out.data() + half, in.size() - half, half / (bits / 8), levels);
  return out;
}

// Volume 100 with balance, bass and treble at 50 passes every byte unchanged, in both widths.
TEST(SoundStage, NeutralIsBitIdentical) {
  std::vector<uint8_t> noise(4096);
  uint32_t x = 12345;
  for (auto& b : noise) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  EXPECT_EQ(ThroughStage(noise, 22050, 2, 8, {}), noise);
  EXPECT_EQ(ThroughStage(noise, 44100, 1, 16, {}), noise);
}

// Volume scales linearly; balance fades the far side and keeps the near side.
TEST(SoundStage, VolumeAndBalance) {
  const auto sine = Sine16(1000, 20000, 44100, 2, 4410);
  auto out = ThroughStage(sine, 44100, 2, 16, {.volume = 50});
  EXPECT_NEAR(Peak16(out, 2, 0), 10000, 40);
  EXPECT_NEAR(Peak16(out, 2, 1), 10000, 40);

  out = ThroughStage(sine, 44100, 2, 16, {.balance = 0});
  EXPECT_NEAR(Peak16(out, 2, 0), 20000, 40);
  EXPECT_EQ(Peak16(out, 2, 1), 0);
  out = ThroughStage(sine, 44100, 2, 16, {.balance = 75});
  EXPECT_NEAR(Peak16(out, 2, 0), 10000, 40);
  EXPECT_NEAR(Peak16(out, 2, 1), 20000, 40);

  // 8-bit unsigned: volume 0 gives the silent byte 0x80.
  std::vector<uint8_t> loud(1000, 0xF0);
  for (uint8_t b : ThroughStage(loud, 22050, 1, 8, {.volume = 0})) ASSERT_EQ(b, 0x80);
}

// Bass lifts or cuts low tones and leaves high ones; treble does the opposite.
TEST(SoundStage, BassAndTrebleShelves) {
  const auto low = Sine16(60, 8000, 44100, 1, 44100);
  const auto high = Sine16(10000, 8000, 44100, 1, 44100);
  const int lowPeak = Peak16(low, 1, 0);
  const int highPeak = Peak16(high, 1, 0);

  EXPECT_GT(Peak16(ThroughStage(low, 44100, 1, 16, {.bass = 100}), 1, 0),
            lowPeak * 3);  // about +12 dB
  EXPECT_LT(Peak16(ThroughStage(low, 44100, 1, 16, {.bass = 0}), 1, 0), lowPeak / 2);
  EXPECT_NEAR(Peak16(ThroughStage(high, 44100, 1, 16, {.bass = 100}), 1, 0), highPeak,
              highPeak / 5);

  EXPECT_GT(Peak16(ThroughStage(high, 44100, 1, 16, {.treble = 100}), 1, 0), highPeak * 3);
  EXPECT_LT(Peak16(ThroughStage(high, 44100, 1, 16, {.treble = 0}), 1, 0), highPeak / 2);
  EXPECT_NEAR(Peak16(ThroughStage(low, 44100, 1, 16, {.treble = 100}), 1, 0), lowPeak, lowPeak / 5);
}

}  // namespace
}  // namespace corvina
