// MOD files: 31-sample files recognised by their signature, 15-sample files without one.
#include <algorithm>
#include <cstring>
#include <new>

#include "core/pitch_tables.h"
#include "loader/bytes.h"
#include "loader/readers.h"
#include "loader/song.h"
#include "loader/song_file.h"

namespace corvina {
namespace {

constexpr size_t kOldHeaderSize = 600;
constexpr size_t kSampleRecordSize = 30;
constexpr size_t kSampleRecordsOffset = 20;
constexpr size_t kSongLengthOffset = 950;
constexpr size_t kOrderTableOffset = 952;
constexpr size_t kOrderCount = 128;
constexpr size_t kSignatureOffset = 1080;
constexpr size_t kRows = 64;
constexpr size_t kCellSize = 4;
constexpr size_t kTitleSize = 20;
constexpr size_t kSampleNameSize = 22;

bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

// Channel count the signature names, or 0 when it is not a 31-sample signature.
uint32_t ChannelsFromSignature(const uint8_t* sig) {
  auto is = [sig](const char* text) { return std::memcmp(sig, text, 4) == 0; };
  if (is("M.K.") || is("M&K!") || is("FLT4")) return 4;
  if (is("6CHN")) return 6;
  if (is("8CHN")) return 8;
  // One or two digits, then "CH": 2CHN, 10CH, 32CH.
  if (!IsDigit(sig[0])) return 0;
  uint32_t n = sig[0] - '0';
  size_t i = 1;
  if (IsDigit(sig[1])) {
    n = n * 10 + (sig[1] - '0');
    i = 2;
  }
  if (sig[i] != 'C' || sig[i + 1] != 'H') return 0;
  return n >= 2 && n <= 32 ? n : 0;
}

}  // namespace

uint8_t PeriodToNote(uint32_t period) {
  const auto& table = Tables.PeriodTable;
  int32_t low = 0;
  int32_t high = PERIOD_NOTES - 1;
  const auto p = static_cast<int64_t>(period);
  while (high - low > 1) {
    const int32_t mid = (low + high) / 2;
    const int64_t value = table[static_cast<size_t>(mid)];
    if (value == p) return static_cast<uint8_t>(mid);
    if (value > p) {
      low = mid;
    } else {
      high = mid;
    }
  }
  if (p >= int64_t{table[static_cast<size_t>(low)]} - 2) return static_cast<uint8_t>(low);
  if (p <= int64_t{table[static_cast<size_t>(high)]} + 2) return static_cast<uint8_t>(high);
  return 255;
}

int ReadModFile(SongReader& reader) {
  LoadedSong& song = reader.song;
  SongFile& file = reader.file;
  if (!OpenSongFile(reader)) return 1;

  Block& header = song.ModHeader;
  if (!ReadHeaderWithRetry(reader, header, MOD_HEADER_SIZE, [](bool whole) { return whole; })) {
    return 1;
  }

  size_t sampleCount = 31;
  const uint32_t channels = ChannelsFromSignature(&header[kSignatureOffset]);
  if (channels != 0) {
    song.ChannelCount = channels;
    song.SongKind = SONG_MOD;
  } else {
    // No signature: the older 15-sample layout, always 4 channels.
    Block old(kOldHeaderSize);
    if (!file.Seek(0) || file.Read(old.data(), kOldHeaderSize) != kOldHeaderSize) {
      Block().swap(header);
      return 1;
    }
    std::fill(header.begin(), header.end(), uint8_t{0});
    std::copy_n(old.begin(), 470, header.begin());  // title and 15 sample records
    header[kSongLengthOffset] = old[470];
    header[kSongLengthOffset + 1] = old[471];
    std::copy_n(old.begin() + 472, kOrderCount, header.begin() + kOrderTableOffset);
    song.SongKind = SONG_MOD;
    song.ChannelCount = 4;
    sampleCount = 15;
  }

  // Every entry of the order table counts, whatever the song length says.
  const uint8_t highest = *std::max_element(header.begin() + kOrderTableOffset,
                                            header.begin() + kOrderTableOffset + kOrderCount);
  const size_t cells = (size_t{highest} + 1) * kRows * song.ChannelCount;
  Block& patterns = song.ModPatterns;
  patterns.assign(cells * kCellSize, 0);
  if (file.ReadItems(patterns.data(), kCellSize, cells) != cells) {
    Block().swap(patterns);
    Block().swap(header);
    return 1;
  }
  // The engine of the original rules plays notes of the period table; tracker playback keeps
  // the periods as written.
  for (size_t c = 0; c < cells && reader.options.Mode == PlaybackMode::Exact; ++c) {
    uint8_t* cell = &patterns[c * kCellSize];
    const uint32_t period = ((cell[0] & 0x0Fu) << 8) | cell[1];
    if (period == 0) continue;
    cell[0] &= 0xF0;
    cell[1] = PeriodToNote(period);
  }

  for (Block& b : song.ModSamples) Block().swap(b);
  song.Shortfall.SampleCount = static_cast<uint32_t>(sampleCount);
  for (size_t i = 0; i < sampleCount; ++i) {
    uint8_t* record = &header[kSampleRecordsOffset + i * kSampleRecordSize];
    record[24] = NormaliseFinetune(record[24]);
    const size_t length = size_t{static_cast<uint16_t>((record[22] << 8) | record[23])} * 2;
    if (length <= 2) continue;  // no data in the file for this sample
    Block& sample = song.ModSamples[i];
    sample.assign(length, 0);  // a short sample keeps its full length, the tail silent
    const size_t arrived = file.Read(sample.data(), length);
    if (arrived == 0) {
      Block().swap(sample);
      ++song.Shortfall.SamplesMissing;
    } else if (arrived < length) {
      ++song.Shortfall.SamplesCutShort;
    }
  }

  song.InitialSpeed = 6;
  song.InitialTempo = 125;
  song.Title = FieldText(header, 0, kTitleSize);
  song.Signature = sampleCount == 31 ? std::string(header.begin() + kSignatureOffset,
                                                   header.begin() + kSignatureOffset + 4)
                                     : std::string();
  song.Samples.clear();
  for (size_t i = 0; i < sampleCount; ++i) {
    const size_t record = kSampleRecordsOffset + i * kSampleRecordSize;
    SampleInfo info;
    info.Name = FieldText(header, record, kSampleNameSize + 1);
    info.Length = uint32_t{U16be(header, record + 22)} * 2;
    info.LoopStart = uint32_t{U16be(header, record + 26)} * 2;
    const uint32_t loopLength = uint32_t{U16be(header, record + 28)} * 2;
    info.LoopEnd = std::min(info.LoopStart + loopLength, info.Length);
    info.Looped = loopLength > 2 && info.LoopEnd > info.LoopStart;
    info.Volume = header[record + 25];
    info.Finetune = static_cast<int8_t>(header[record + 24]);
    song.Samples.push_back(std::move(info));
  }
  song.SongLength = header[kSongLengthOffset];
  song.Orders.assign(header.begin() + kOrderTableOffset,
                     header.begin() + kOrderTableOffset + kOrderCount);
  song.PatternCount = uint32_t{highest} + 1;
  song.InstrumentCount = MOD_SAMPLE_SLOTS;
  return 0;
}

}  // namespace corvina
