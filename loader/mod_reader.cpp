// MOD files: 31-sample files recognised by their signature, 15-sample files without one. Read
// for tracker playback, the signatures of later trackers and editors are known too.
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

// How a song read for tracker playback lays out a 31-sample file its signature names: the
// signatures ProTracker and the other trackers of the time wrote.
struct TrackerLayout {
  uint32_t Channels = 0;        // 0: not a signature known here
  bool PairedPatterns = false;  // each stored pair of 4-channel patterns is one 8-channel pattern
  bool Unplayable = false;      // names a channel count outside 1-32
};

TrackerLayout TrackerLayoutFromSignature(const uint8_t* sig) {
  static constexpr struct {
    char text[5];
    uint32_t channels;
  } kNamed[] = {
      {"M.K.", 4}, {"M!K!", 4}, {"M&K!", 4}, {"FLT4", 4}, {"NSMS", 4}, {"LARD", 4},
      {"FEST", 4}, {"N.T.", 4}, {"FA04", 4}, {"6CHN", 6}, {"CD61", 6}, {"FA06", 6},
      {"8CHN", 8}, {"CD81", 8}, {"FA08", 8}, {"TDZ1", 1}, {"TDZ2", 2}, {"TDZ3", 3},
  };
  for (const auto& named : kNamed) {
    if (std::memcmp(sig, named.text, 4) == 0) return {named.channels, false, false};
  }
  // StarTrekker's 8 channels are stored as two 4-channel patterns side by side.
  if (std::memcmp(sig, "FLT8", 4) == 0) return {8, true, false};
  // "1CHN" to "9CHN", "10CH" to "32CH", "10CN" to "32CN".
  if (!IsDigit(sig[0])) return {};
  uint32_t n = 0;
  if (sig[1] == 'C' && sig[2] == 'H') {
    n = sig[0] - '0';
  } else if (IsDigit(sig[1]) && sig[2] == 'C' && (sig[3] == 'H' || sig[3] == 'N')) {
    n = (sig[0] - '0') * 10u + (sig[1] - '0');
  } else {
    return {};
  }
  return n >= 1 && n <= MAX_SONG_CHANNELS ? TrackerLayout{n, false, false}
                                          : TrackerLayout{0, false, true};
}

bool IsPrintable(const uint8_t* bytes, size_t n) {
  return std::all_of(bytes, bytes + n, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

// Sample records that a tracker could have written: volume at most 64 and a loop that ends
// inside the sample or at its end (a loop of one word or none is no loop). The oldest
// 15-sample files give the loop start in bytes, so for them either reading will do.
bool PlausibleRecords(Bytes records, size_t count, bool loopStartMayBeBytes) {
  for (size_t i = 0; i < count; ++i) {
    const size_t at = i * kSampleRecordSize;
    const uint32_t length = U16be(records, at + 22);
    const uint32_t loopStart = U16be(records, at + 26);
    const uint32_t loopLength = U16be(records, at + 28);
    if (U8(records, at + 25) > 64) return false;
    if (loopLength <= 1) continue;
    const bool inWords = loopStart + loopLength <= length;
    const bool inBytes = loopStartMayBeBytes && loopStart / 2 + loopLength <= length;
    if (!inWords && !inBytes) return false;
  }
  return true;
}

uint8_t HighestOrder(Bytes header, size_t orderTable) {
  const Bytes orders = Slice(header, orderTable, kOrderCount);
  return orders.empty() ? 0 : *std::max_element(orders.begin(), orders.end());
}

// True when the file holds the 4-channel patterns its order table names, from `start`.
bool HoldsPatterns(const SongFile& file, size_t start, uint8_t highestOrder) {
  const uint64_t patternBytes = uint64_t{kRows} * 4 * kCellSize;
  return file.Size() >= start + (uint64_t{highestOrder} + 1) * patternBytes;
}

// Lays each stored pair of 4-channel patterns side by side as one 8-channel pattern: the first
// of the pair holds channels 1-4, the second channels 5-8.
void JoinPatternPairs(Block& patterns) {
  const size_t storedRow = 4 * kCellSize;
  const size_t storedPattern = kRows * storedRow;
  const Block stored = patterns;
  for (size_t pair = 0; pair < stored.size() / (2 * storedPattern); ++pair) {
    for (size_t row = 0; row < kRows; ++row) {
      for (size_t half = 0; half < 2; ++half) {
        const size_t from = (2 * pair + half) * storedPattern + row * storedRow;
        const size_t to = (pair * kRows + row) * 2 * storedRow + half * storedRow;
        std::copy_n(stored.data() + from, storedRow, patterns.data() + to);
      }
    }
  }
}

}  // namespace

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

  const bool tracker = reader.options.Mode == PlaybackMode::Tracker;
  const uint8_t* signature = &header[kSignatureOffset];
  TrackerLayout layout;
  if (tracker) {
    layout = TrackerLayoutFromSignature(signature);
    if (layout.Unplayable) {
      Block().swap(header);
      return 1;
    }
    // Lesser-known editors wrote names of their own into ordinary 4-channel files: four
    // printable characters, records and a size that fit such a file.
    if (layout.Channels == 0 && IsPrintable(signature, 4) &&
        PlausibleRecords(Slice(header, kSampleRecordsOffset, MOD_SAMPLE_SLOTS * kSampleRecordSize),
                         MOD_SAMPLE_SLOTS, false) &&
        HoldsPatterns(file, MOD_HEADER_SIZE, HighestOrder(header, kOrderTableOffset))) {
      layout.Channels = 4;
    }
  } else {
    layout.Channels = ChannelsFromSignature(signature);
  }

  size_t sampleCount = 31;
  if (layout.Channels != 0) {
    song.ChannelCount = layout.Channels;
    song.SongKind = SONG_MOD;
  } else {
    // No signature: the older 15-sample layout, always 4 channels.
    Block old(kOldHeaderSize);
    if (!file.Seek(0) || file.Read(old.data(), kOldHeaderSize) != kOldHeaderSize) {
      Block().swap(header);
      return 1;
    }
    // Without a signature to go by, tracker playback takes only records a tracker could have
    // written (their patterns must be there too, as for every file).
    if (tracker &&
        !PlausibleRecords(Slice(old, kSampleRecordsOffset, 15 * kSampleRecordSize), 15, true)) {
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

  // Every entry of the order table counts, whatever the song length says. Paired patterns are
  // named by the first of their pair: stored patterns 2k and 2k + 1 are the song's pattern k.
  const uint8_t highest = HighestOrder(header, kOrderTableOffset);
  const uint32_t patternCount = layout.PairedPatterns ? highest / 2 + 1u : highest + 1u;
  const size_t cells = size_t{patternCount} * kRows * song.ChannelCount;
  Block& patterns = song.ModPatterns;
  patterns.assign(cells * kCellSize, 0);
  if (file.ReadItems(patterns.data(), kCellSize, cells) != cells) {
    Block().swap(patterns);
    Block().swap(header);
    return 1;
  }
  if (layout.PairedPatterns) JoinPatternPairs(patterns);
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
  if (layout.PairedPatterns) {
    for (uint8_t& order : song.Orders) order /= 2;
  }
  song.PatternCount = patternCount;
  song.InstrumentCount = MOD_SAMPLE_SLOTS;
  return 0;
}

}  // namespace corvina
