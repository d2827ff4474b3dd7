// A base fixture for engine tests: small MOD songs written with ModWriter, loaded and
// prepared as the player prepares them, then rendered buffer by buffer.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/playback.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "loader/song.h"
#include "tests/fixtures/mod_writer.h"
#include "tests/fixtures/test_support.h"

namespace corvina::test {

class EngineTest : public CorvinaTest {
 protected:
  // Output settings for the next Start(); the default is 22 050 Hz mono 16-bit at tempo
  // scale 100: rows of 2646 values, ticks of 441, 8192 values per buffer.
  void Output(uint32_t rate, uint32_t channels, bool sixteenBit, uint32_t tempoScale = 100) {
    Playback.SampleRate = rate;
    Playback.OutputChannels = channels;
    Playback.Output16Bit = sixteenBit ? 1 : 0;
    Playback.TempoScale = tempoScale;
  }

  void SetUp() override {
    CorvinaTest::SetUp();
    Output(22050, 1, true);
  }

  // Writes the song, loads it and prepares the engine for its first buffer.
  void Start(const ModWriter& w) {
    UnloadSong();
    ASSERT_EQ(LoadSong(w.Write(dir_.path(), "song.mod")), 0);
    ASSERT_TRUE(PrepareSongForRendering(test::ProgramContext()));
  }

  // Renders the next buffer into buffer_ and returns the render result.
  int RenderOne() { return RenderSong(ProgramContext(), buffer_.data()); }

  // Value i of the last buffer, 16-bit output.
  int16_t V16(size_t i) const {
    return static_cast<int16_t>(buffer_[2 * i] | (buffer_[2 * i + 1] << 8));
  }

  // Renders `buffers` buffers (all must return 0) and returns their 16-bit values in order.
  std::vector<int16_t> Render16(int buffers) {
    std::vector<int16_t> out;
    for (int b = 0; b < buffers; ++b) {
      EXPECT_EQ(RenderOne(), 0) << "buffer " << b;
      for (size_t i = 0; i < AUDIO_BUFFER_SIZE / 2; ++i) out.push_back(V16(i));
    }
    return out;
  }

  // Renders until a call returns 1 (at most `maxBuffers` calls) and returns the OrderIndex
  // of every position record written, one per row started. Rows per buffer stay below the
  // ring's 32 entries in the tests that use it.
  std::vector<uint32_t> RowOrders(int maxBuffers = 200) {
    std::vector<uint32_t> orders;
    uint32_t seen = Engine.RingWriteIndex.load();
    for (int b = 0; b < maxBuffers; ++b) {
      const int result = RenderOne();
      const uint32_t written = Engine.RingWriteIndex.load();
      EXPECT_LE(written - seen, POSITION_RING_SIZE);
      for (; seen < written; ++seen) {
        orders.push_back(Engine.PositionRing[seen % POSITION_RING_SIZE].OrderIndex.load());
      }
      if (result != 0) return orders;
    }
    ADD_FAILURE() << "song did not end within " << maxBuffers << " buffers";
    return orders;
  }

  std::array<uint8_t, AUDIO_BUFFER_SIZE> buffer_{};
};

// A sample of `bytes` bytes of `value`, looped over its whole length when `looped`.
inline ModSample ConstantSample(int8_t value, uint16_t bytes = 1024, bool looped = true,
                                uint8_t volume = 64) {
  ModSample s;
  s.data.assign(bytes, value);
  s.volume = volume;
  if (looped) s.loopLengthWords = static_cast<uint16_t>(bytes / 2);
  return s;
}

// A sample whose byte i is (i mod 256) - 128, so that a value shows which byte was played.
inline ModSample RampSample(uint32_t bytes, bool looped = true) {
  ModSample s;
  for (uint32_t i = 0; i < bytes; ++i) s.data.push_back(static_cast<int8_t>((i & 0xFF) - 128));
  if (looped) s.loopLengthWords = static_cast<uint16_t>(bytes / 2);
  return s;
}

// The values a ramp sample gives in 16-bit output with factor f when played from 16.16
// position `position` with `step`, `count` values: byte index mod 256, less 128, times f.
// Appends to `out`; returns the position after them. No loop handling: keep within it.
inline uint32_t RampValues(std::vector<int16_t>& out, uint32_t position, uint32_t step,
                           size_t count, int32_t f) {
  for (size_t k = 0; k < count; ++k) {
    out.push_back(static_cast<int16_t>((static_cast<int32_t>((position >> 16) & 0xFF) - 128) * f));
    position += step;
  }
  return position;
}

}  // namespace corvina::test
