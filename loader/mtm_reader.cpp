// MTM files: read front to back in one pass, in the order their sections are stored.
#include <algorithm>
#include <cstring>

#include "core/message_box.h"
#include "loader/bytes.h"
#include "loader/readers.h"
#include "loader/song.h"
#include "loader/song_file.h"
#include "res/corvina.h"

namespace corvina {
namespace {

constexpr uint32_t kMaxChannels = 32;
constexpr size_t kSequenceEntries = 32;

// Reads up to `n` bytes into a block sized to what actually arrived. Never allocates more
// than the file still holds, whatever the declared size.
Block ReadSection(SongFile& file, uint64_t n) {
  Block block(static_cast<size_t>(std::min<uint64_t>(n, file.Remaining())));
  block.resize(file.Read(block.data(), block.size()));
  return block;
}

int32_t RecordLength(const Block& record) {
  return static_cast<int32_t>(U32le(record, 22));
}

}  // namespace

int ReadMtmFile() {
  SongFile file;
  if (!OpenSongFile(file)) return 1;

  Block& header = Song.MtmHeader;
  header.assign(MTM_HEADER_SIZE, 0);
  for (;;) {
    std::fill(header.begin(), header.end(), uint8_t{0});
    const bool whole = file.Read(header.data(), MTM_HEADER_SIZE) == MTM_HEADER_SIZE;
    const bool signature = std::memcmp(header.data(), "MTM", 3) == 0;
    if (signature) {
      Song.SongKind = SONG_MTM;
      // Every pattern's sequencing row has 32 entries: more channels have no tracks.
      Song.ChannelCount = std::min<uint32_t>(header[33], kMaxChannels);
    } else {
      Song.SongKind = SONG_NONE;
    }
    if (whole && signature) break;
    // Retry reads the next 66 bytes from where the file now stands.
    const uint32_t answer =
        ShowMessage(res::IDM_READ_ERROR, Song.SongFileName, MB_RETRYCANCEL | MB_ERROR, true);
    if (answer != MBID_RETRY) return 1;
  }

  Song.MtmSampleCount = header[30];
  const Bytes h(header);
  const uint64_t trackBytes = uint64_t{U16le(h, 24)} * header[32] * 3;
  const uint64_t sequenceBytes = (uint64_t{header[26]} + 1) * kSequenceEntries * 2;
  const uint64_t commentBytes = U16le(h, 28);

  // Sample records: reading stops at the first one that is short or has a negative length.
  Song.MtmSampleRecords.assign(Song.MtmSampleCount, Block());
  for (Block& record : Song.MtmSampleRecords) {
    record.assign(MTM_SAMPLE_RECORD_SIZE, 0);
    if (file.Read(record.data(), MTM_SAMPLE_RECORD_SIZE) != MTM_SAMPLE_RECORD_SIZE ||
        RecordLength(record) < 0) {
      if (file.Remaining() == 0) {
        // The file ends among the records: this sample and the later ones are missing.
        Song.Shortfall.SamplesMissing +=
            static_cast<uint32_t>(Song.MtmSampleRecords.size() -
                                  static_cast<size_t>(&record - Song.MtmSampleRecords.data()));
      }
      Block().swap(record);
      break;
    }
  }

  // Short sections are not errors: only the bytes that arrived are kept.
  Song.MtmOrders.fill(0);
  file.Read(Song.MtmOrders.data(), Song.MtmOrders.size());
  Song.MtmTracks = ReadSection(file, trackBytes);
  Song.MtmSequence = ReadSection(file, sequenceBytes);
  if (Song.MtmTracks.size() < trackBytes) {
    const uint64_t trackSize = uint64_t{header[32]} * 3;
    Song.Shortfall.PatternsCutShort +=
        static_cast<uint32_t>((trackBytes - Song.MtmTracks.size() + trackSize - 1) / trackSize);
  }
  if (Song.MtmSequence.size() < sequenceBytes) ++Song.Shortfall.PatternsCutShort;
  Song.MtmComment = ReadSection(file, commentBytes);

  Song.MtmSamples.assign(Song.MtmSampleCount, Block());
  Song.Shortfall.SampleCount = Song.MtmSampleCount;
  for (size_t i = 0; i < Song.MtmSampleCount; ++i) {
    Block& record = Song.MtmSampleRecords[i];
    if (record.empty()) continue;
    const uint32_t length = U32le(record, 22);
    if (length <= 2) continue;  // no data in the file for this sample
    Block sample = ReadSection(file, length);
    const size_t arrived = sample.size();
    if (arrived == length) {
      Song.MtmSamples[i] = std::move(sample);
    } else if (arrived > length / 2) {
      // More than half arrived: keep it with the length that was read.
      const auto n = static_cast<uint32_t>(arrived);
      for (size_t b = 0; b < 4; ++b) record[22 + b] = static_cast<uint8_t>(n >> (8 * b));
      Song.MtmSamples[i] = std::move(sample);
      ++Song.Shortfall.SamplesCutShort;
    } else {
      ++Song.Shortfall.SamplesMissing;
    }
  }

  Song.InitialSpeed = 6;
  Song.InitialTempo = 125;
  file.Close();
  for (Block& record : Song.MtmSampleRecords) {
    if (!record.empty()) record[34] = NormaliseFinetune(record[34]);
  }
  return 0;
}

}  // namespace corvina
