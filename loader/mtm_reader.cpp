// MTM files: read front to back in one pass, in the order their sections are stored.
#include <algorithm>
#include <cstring>

#include "loader/bytes.h"
#include "loader/readers.h"
#include "loader/song.h"
#include "loader/song_file.h"

namespace corvina {
namespace {

constexpr uint32_t kMaxChannels = 32;
constexpr size_t kSequenceEntries = 32;
constexpr size_t kTitleOffset = 4;
constexpr size_t kTitleSize = 20;
constexpr size_t kLastPatternOffset = 26;
constexpr size_t kLastOrderOffset = 27;
constexpr size_t kRowsPerTrackOffset = 32;
constexpr size_t kSampleNameSize = 22;
constexpr size_t kPanningOffset = 34;

int32_t RecordLength(const Block& record) {
  return static_cast<int32_t>(U32le(record, 22));
}

}  // namespace

int ReadMtmFile(SongReader& reader) {
  LoadedSong& song = reader.song;
  SongFile& file = reader.file;
  if (!OpenSongFile(reader)) return 1;

  Block& header = song.MtmHeader;
  // A wrong signature asks as a short read does: Retry reads the next 66 bytes.
  const bool read = ReadHeaderWithRetry(reader, header, MTM_HEADER_SIZE, [&](bool whole) {
    const bool signature = std::memcmp(header.data(), "MTM", 3) == 0;
    if (signature) {
      song.SongKind = SONG_MTM;
      // Every pattern's sequencing row has 32 entries: more channels have no tracks.
      song.ChannelCount = std::min<uint32_t>(header[33], kMaxChannels);
    } else {
      song.SongKind = SONG_NONE;
    }
    return whole && signature;
  });
  if (!read) return 1;

  song.MtmSampleCount = header[30];
  const Bytes h(header);
  const uint64_t trackBytes = uint64_t{U16le(h, 24)} * header[32] * 3;
  const uint64_t sequenceBytes = (uint64_t{header[26]} + 1) * kSequenceEntries * 2;
  const uint64_t commentBytes = U16le(h, 28);

  // Sample records: reading stops at the first one that is short or has a negative length.
  song.MtmSampleRecords.assign(song.MtmSampleCount, Block());
  for (Block& record : song.MtmSampleRecords) {
    record.assign(MTM_SAMPLE_RECORD_SIZE, 0);
    if (file.Read(record.data(), MTM_SAMPLE_RECORD_SIZE) != MTM_SAMPLE_RECORD_SIZE ||
        RecordLength(record) < 0) {
      if (file.Remaining() == 0) {
        // The file ends among the records: this sample and the later ones are missing.
        song.Shortfall.SamplesMissing +=
            static_cast<uint32_t>(song.MtmSampleRecords.size() -
                                  static_cast<size_t>(&record - song.MtmSampleRecords.data()));
      }
      Block().swap(record);
      break;
    }
  }

  // Short sections are not errors: only the bytes that arrived are kept.
  song.MtmOrders.fill(0);
  file.Read(song.MtmOrders.data(), song.MtmOrders.size());
  song.MtmTracks = ReadSection(file, trackBytes);
  song.MtmSequence = ReadSection(file, sequenceBytes);
  if (song.MtmTracks.size() < trackBytes) {
    const uint64_t trackSize = uint64_t{header[32]} * 3;
    song.Shortfall.PatternsCutShort +=
        static_cast<uint32_t>((trackBytes - song.MtmTracks.size() + trackSize - 1) / trackSize);
  }
  if (song.MtmSequence.size() < sequenceBytes) ++song.Shortfall.PatternsCutShort;
  song.MtmComment = ReadSection(file, commentBytes);

  song.MtmSamples.assign(song.MtmSampleCount, Block());
  song.Shortfall.SampleCount = song.MtmSampleCount;
  for (size_t i = 0; i < song.MtmSampleCount; ++i) {
    Block& record = song.MtmSampleRecords[i];
    if (record.empty()) continue;
    const uint32_t length = U32le(record, 22);
    if (length <= 2) continue;  // no data in the file for this sample
    Block sample = ReadSection(file, length);
    const size_t arrived = sample.size();
    if (arrived == length) {
      song.MtmSamples[i] = std::move(sample);
    } else if (arrived > length / 2) {
      // More than half arrived: keep it with the length that was read.
      const auto n = static_cast<uint32_t>(arrived);
      for (size_t b = 0; b < 4; ++b) record[22 + b] = static_cast<uint8_t>(n >> (8 * b));
      song.MtmSamples[i] = std::move(sample);
      ++song.Shortfall.SamplesCutShort;
    } else {
      ++song.Shortfall.SamplesMissing;
    }
  }

  song.InitialSpeed = 6;
  song.InitialTempo = 125;
  file.Close();
  for (Block& record : song.MtmSampleRecords) {
    if (!record.empty()) record[34] = NormaliseFinetune(record[34]);
  }
  song.Title = FieldText(h, kTitleOffset, kTitleSize);
  song.Orders.assign(song.MtmOrders.begin(), song.MtmOrders.end());
  song.SongLength = uint32_t{header[kLastOrderOffset]} + 1;
  song.PatternCount = uint32_t{header[kLastPatternOffset]} + 1;
  song.InstrumentCount = song.MtmSampleCount;
  song.TrackRows = header[kRowsPerTrackOffset];
  song.Samples.clear();
  for (const Block& record : song.MtmSampleRecords) {
    SampleInfo info;
    info.Name = FieldText(record, 0, kSampleNameSize + 1);
    info.Length = U32le(record, 22);
    info.LoopStart = U32le(record, 26);
    info.LoopEnd = std::min(U32le(record, 30), info.Length);
    info.Looped = info.LoopEnd > info.LoopStart && info.LoopEnd - info.LoopStart > 2;
    info.Finetune = static_cast<int8_t>(U8(record, 34));
    info.Volume = U8(record, 35);
    info.Unsigned = true;
    song.Samples.push_back(std::move(info));
  }
  for (size_t j = 0; j < MAX_SONG_CHANNELS; ++j) {
    song.DefaultPanning[j] = static_cast<int16_t>((header[kPanningOffset + j] & 0x0F) * 17);
  }
  return 0;
}

}  // namespace corvina
