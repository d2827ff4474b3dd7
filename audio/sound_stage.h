// The software stage between the playlist's buffers and the sound card: volume (0-100) and the
// amp-mixer's balance, bass and treble (0-100, 50 neutral). At volume 100 with the three tone
// levels at 50 it passes the bytes through unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvina {

struct SoundLevels {
  uint32_t volume = 100;
  uint32_t balance = 50;
  uint32_t bass = 50;
  uint32_t treble = 50;
  bool Neutral() const { return volume == 100 && balance == 50 && bass == 50 && treble == 50; }
};

class SoundStage {
 public:
  // The PCM format the stage will see: 8-bit unsigned or 16-bit signed little-endian,
  // 1 or 2 interleaved channels. Clears the filters' memory.
  void Configure(uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample);
  // Copies `bytes` bytes of PCM from `in` to `out` through the stage. `firstSample` is the
  // stream's sample count before `in`, so channels stay in step across calls.
  void Process(const uint8_t* in, uint8_t* out, size_t bytes, uint64_t firstSample,
               const SoundLevels& levels);

 private:
  uint32_t rate_ = 22050;
  uint32_t channels_ = 1;
  uint32_t bytesPerSample_ = 1;
  // One-pole low-pass memories per channel: for the bass shelf and for the treble shelf.
  std::array<float, 2> bassLow_{};
  std::array<float, 2> trebleLow_{};
};

}  // namespace corvina
