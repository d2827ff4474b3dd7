// Shared pieces of the S3M tests: load a written song, prepare playback the way a play start
// does, render buffers and read the values back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/playback.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "loader/instrument_table.h"
#include "loader/song.h"
#include "tests/fixtures/s3m_writer.h"
#include "tests/fixtures/test_support.h"

namespace corvina::test {

// Sample bytes as the mixer sees them: Data starts 4 bytes into the stored block.
inline std::vector<uint8_t> Playable(std::vector<uint8_t> bytes) {
  bytes.insert(bytes.begin(), 4, uint8_t{128});
  return bytes;
}

// A looped instrument of `n` playable bytes of `value` (the loop covers all of them).
inline S3mInstrument Constant(uint8_t value, uint32_t n = 2000, uint8_t volume = 64) {
  return S3mInstrument{.data = Playable(std::vector<uint8_t>(n, value)),
                       .loopBegin = 0,
                       .loopEnd = n + 4,
                       .volume = volume,
                       .flags = 1};
}

struct RowRecord {
  uint32_t mask;
  uint32_t order;
  uint32_t position;
};

class S3mTest : public CorvinaTest {
 protected:
  // Loads the song and prepares its playback as a play start does.
  void Play(const S3mWriter& writer, uint32_t rate = 22050, uint32_t channels = 2,
            bool wide = true) {
    ASSERT_EQ(LoadSong(writer.Write(dir_.path(), "t.s3m")), 0);
    Playback.SampleRate = rate;
    Playback.OutputChannels = channels;
    Playback.Output16Bit = wide ? 1 : 0;
    wide_ = wide;
    ASSERT_TRUE(AllocSongTables(test::ProgramContext()));
    ResetEngineForSong(test::ProgramContext());
    recordsSeen_ = 0;
    records_.clear();
  }

  // Short rows keep the cases small: with speed 6 and tempo 125 a row is `values` long.
  void UseReferenceRowLength(uint32_t values) {
    Engine.ReferenceRowLength = values;
    Engine.RowLength = RowLengthFor(Engine, Engine.Speed, Engine.Tempo);
  }

  int Render() {
    const int result = wide_ ? RenderS3m16(test::ProgramContext(), buffer_.data())
                             : RenderS3m8(test::ProgramContext(), buffer_.data());
    Collect();
    return result;
  }

  // Renders buffers until the song ends or `limit` buffers are full; returns the 16-bit
  // values of the full buffers one after another.
  std::vector<int16_t> RenderWords(int limit) {
    std::vector<int16_t> words;
    for (int b = 0; b < limit && Render() == 0; ++b) {
      for (size_t i = 0; i < AUDIO_BUFFER_SIZE / 2; ++i) words.push_back(Word(i));
    }
    return words;
  }

  // Renders until the song ends (result 1); returns the number of full buffers.
  int RenderToEnd(int limit) {
    int buffers = 0;
    while (buffers < limit && Render() == 0) ++buffers;
    return buffers;
  }

  int16_t Word(size_t i) const {
    return static_cast<int16_t>(buffer_[2 * i] | (buffer_[2 * i + 1] << 8));
  }

  // Position records written so far, in order (the ring is read after every call).
  const std::vector<RowRecord>& Records() const { return records_; }

  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(AUDIO_BUFFER_SIZE);
  bool wide_ = true;

 private:
  void Collect() {
    const uint32_t written = Engine.RingWriteIndex.load();
    ASSERT_LE(written - recordsSeen_, POSITION_RING_SIZE) << "records lost between calls";
    for (; recordsSeen_ < written; ++recordsSeen_) {
      const PositionRecord& r = Engine.PositionRing[recordsSeen_ % POSITION_RING_SIZE];
      records_.push_back({r.ChannelMask.load(), r.OrderIndex.load(), r.OutputPosition.load()});
    }
  }

  uint32_t recordsSeen_ = 0;
  std::vector<RowRecord> records_;
};

}  // namespace corvina::test
