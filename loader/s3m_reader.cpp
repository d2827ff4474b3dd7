// S3M files: a header, the order list and two parapointer tables, then instrument records,
// packed patterns and sample data wherever the parapointers place them.
#include <algorithm>
#include <array>
#include <cstring>

#include "loader/bytes.h"
#include "loader/readers.h"
#include "loader/song.h"
#include "loader/song_file.h"

namespace corvina {
namespace {

constexpr size_t kOrderCountOffset = 32;
constexpr size_t kInstrumentCountOffset = 34;
constexpr size_t kPatternCountOffset = 36;
constexpr size_t kSignatureOffset = 44;
constexpr size_t kSpeedOffset = 49;
constexpr size_t kTempoOffset = 50;
constexpr size_t kRecordLengthOffset = 16;
constexpr size_t kRecordVolumeOffset = 28;
constexpr size_t kRecordC2spdOffset = 32;
constexpr size_t kRecordLoopStartOffset = 20;
constexpr size_t kRecordLoopEndOffset = 24;
constexpr size_t kRecordFlagsOffset = 31;
constexpr uint8_t kFlagLoop = 1;
constexpr uint8_t kFlagStereo = 2;
constexpr uint8_t kFlag16Bit = 4;
constexpr uint8_t kSampleInstrument = 1;
constexpr size_t kSampleFormatOffset = 42;
constexpr uint8_t kUnsignedSamples = 2;
constexpr size_t kMasterVolumeOffset = 51;
constexpr size_t kPanningTableOffset = 53;
constexpr uint8_t kPanningTableMark = 0xFC;
constexpr size_t kFlagsOffset = 38;
constexpr uint8_t kFastSlidesFlag = 0x40;
constexpr size_t kTrackerVersionOffset = 40;
constexpr uint16_t kFastSlidesVersion = 0x1300;
constexpr uint8_t kNoNote = 255;
constexpr uint8_t kNoVolume = 255;
constexpr size_t kRecordNameOffset = 48;
constexpr size_t kRecordNameSize = 28;
constexpr size_t kGlobalVolumeOffset = 48;
constexpr size_t kChannelSettingsOffset = 64;
constexpr size_t kTitleSize = 28;

// Order entries are bytes and 254 and 255 are markers, so patterns from 254 on never play.
constexpr size_t kPlayablePatterns = 254;
// A cell's instrument byte reaches instrument 255 at most; later ones never sound.
constexpr size_t kPlayableInstruments = 255;
// Sample memory held for one song: twice the file plus this. Real files hold each sample
// once, so only instruments that share their data with others can reach the limit.
constexpr uint64_t kSampleBudgetExtra = uint64_t{16} << 20;

uint64_t ParapointerOffset(const Block& table, size_t i) {
  return uint64_t{U16le(table, i * 2)} * 16;
}

bool HasParapointer(const Block& table, size_t i) {
  return table.size() / 2 > i;
}

// Reads instrument records until one cannot be read in full or has a negative length; that
// one and every later slot stay empty. Returns the number of records read.
uint32_t ReadInstrumentRecords(LoadedSong& song, SongFile& file, size_t count) {
  song.S3mInstruments.assign(count, Block());
  uint32_t read = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!HasParapointer(song.S3mInstrumentPointers, i) ||
        !file.Seek(ParapointerOffset(song.S3mInstrumentPointers, i)) ||
        file.Remaining() < S3M_INSTRUMENT_SIZE) {
      // Records the file ends before: their samples are missing.
      song.Shortfall.SamplesMissing += static_cast<uint32_t>(count - i);
      break;
    }
    Block record(S3M_INSTRUMENT_SIZE);
    if (file.Read(record.data(), S3M_INSTRUMENT_SIZE) != S3M_INSTRUMENT_SIZE ||
        static_cast<int32_t>(U32le(record, kRecordLengthOffset)) < 0) {
      break;
    }
    song.S3mInstruments[i] = std::move(record);
    ++read;
  }
  return read;
}

void ReadPatterns(LoadedSong& song, SongFile& file, size_t count, PlaybackMode mode) {
  song.S3mPackedPatterns.assign(count, Block());
  song.S3mPatterns.assign(count, Block());
  for (size_t i = 0; i < std::min(count, kPlayablePatterns); ++i) {
    Block& packed = song.S3mPackedPatterns[i];
    if (HasParapointer(song.S3mPatternPointers, i)) {
      const uint64_t offset = ParapointerOffset(song.S3mPatternPointers, i);
      uint8_t length[2] = {0, 0};
      if (file.Seek(offset) && file.Read(length, 2) == 2 && file.Seek(offset)) {
        // The block starts with the length field; a pattern cut short by the end of the
        // file keeps the bytes there are.
        const uint16_t declared = U16le(Bytes(length, 2), 0);
        packed = ReadSection(file, declared);
        if (packed.size() < declared) ++song.Shortfall.PatternsCutShort;
      } else if (offset != 0) {
        ++song.Shortfall.PatternsCutShort;
      }
    }
    Block& grid = song.S3mPatterns[i];
    grid.assign(S3M_GRID_SIZE, 0);
    UnpackS3mPattern(song, grid.data(), packed.empty() ? nullptr : packed.data(), packed.size(),
                     mode);
  }
}

// Bytes of sample data an instrument's record describes: its length in bytes by the original
// rules; for tracker playback, 16-bit and stereo data whole.
uint64_t SampleBytes(const Block& record, const LoadOptions& options) {
  const uint64_t length = U32le(record, kRecordLengthOffset);
  if (options.Mode == PlaybackMode::Exact) return length;
  const uint8_t flags = U8(record, kRecordFlagsOffset);
  return length * ((flags & kFlag16Bit) != 0 ? 2 : 1) * ((flags & kFlagStereo) != 0 ? 2 : 1);
}

void ReadSamples(LoadedSong& song, SongFile& file, const LoadOptions& options) {
  const uint64_t budget = file.Size() * 2 + kSampleBudgetExtra;
  uint64_t held = 0;
  const size_t count = song.S3mInstruments.size();
  const bool tracker = options.Mode == PlaybackMode::Tracker;
  song.S3mSamples.assign(count, Block());
  for (size_t i = 0; i < std::min(count, kPlayableInstruments); ++i) {
    const Block& record = song.S3mInstruments[i];
    if (record.empty()) continue;
    // Only sampled instruments have data (others are for an FM chip).
    if (tracker && U8(record, 0) != kSampleInstrument) continue;
    const uint64_t length = SampleBytes(record, options);
    if (length <= 2) continue;
    const uint64_t pointer = (uint64_t{record[13]} << 16) | U16le(record, 14);
    const uint64_t offset = pointer * 16;
    // Data that does not lie wholly inside the file cannot be read in full: no allocation.
    // For tracker playback what there is plays, with a silent tail, as trackers play it.
    const bool whole = offset <= file.Size() && file.Size() - offset >= length;
    if (!whole && (!tracker || offset >= file.Size())) {
      ++song.Shortfall.SamplesMissing;
      continue;
    }
    if (held + length > budget) continue;
    Block sample(static_cast<size_t>(length),
                 tracker && (U8(song.S3mHeader, kSampleFormatOffset) == kUnsignedSamples)
                     ? uint8_t{0x80}
                     : uint8_t{0});
    const size_t arrived = file.Seek(offset) ? file.Read(sample.data(), sample.size()) : 0;
    if (arrived != sample.size()) {
      if (!tracker || arrived == 0) {
        ++song.Shortfall.SamplesMissing;
        continue;
      }
      ++song.Shortfall.SamplesCutShort;
    }
    held += length;
    song.S3mSamples[i] = std::move(sample);
  }
}

// What the engines need of each instrument record, in sample frames.
SampleInfo DecodeInstrument(const Block& record, bool unsignedData) {
  SampleInfo info;
  if (record.empty()) return info;
  const uint8_t flags = U8(record, kRecordFlagsOffset);
  info.Name = FieldText(record, kRecordNameOffset, kRecordNameSize + 1);
  info.Length = U32le(record, kRecordLengthOffset);
  info.LoopStart = U32le(record, kRecordLoopStartOffset);
  info.LoopEnd = std::min(U32le(record, kRecordLoopEndOffset), info.Length);
  info.Looped = (flags & kFlagLoop) != 0 && info.LoopEnd > info.LoopStart;
  info.Volume = U8(record, kRecordVolumeOffset);
  info.C2spd = U32le(record, kRecordC2spdOffset) & 0xFFFF;
  info.SixteenBit = (flags & kFlag16Bit) != 0;
  info.Stereo = (flags & kFlagStereo) != 0;
  info.Unsigned = unsignedData;
  return info;
}

// ST3's panning of a channel setting: 0-7 left, 8-15 right, three sixteenths from the edge.
int16_t PanningOfSetting(uint8_t setting) {
  if (setting >= 16) return NO_PANNING;
  return setting < 8 ? 3 * 17 : 12 * 17;
}

}  // namespace

int ReadS3mFile(SongReader& reader) {
  LoadedSong& song = reader.song;
  SongFile& file = reader.file;
  if (!OpenSongFile(reader)) return 1;

  Block& header = song.S3mHeader;
  if (!ReadHeaderWithRetry(reader, header, S3M_HEADER_SIZE, [](bool whole) { return whole; })) {
    return 1;
  }
  if (std::memcmp(&header[kSignatureOffset], "SCRM", 4) != 0) {
    song.SongKind = SONG_NONE;
    return 1;
  }
  song.SongKind = SONG_S3M;
  song.ChannelCount = 16;

  const Bytes h(header);
  const size_t orderCount = U16le(h, kOrderCountOffset);
  const size_t instrumentCount = U16le(h, kInstrumentCountOffset);
  const size_t patternCount = U16le(h, kPatternCountOffset);

  song.Shortfall.SampleCount = static_cast<uint32_t>(instrumentCount);
  // Short tables keep what arrived; the missing entries read as absent later on.
  song.S3mOrders = ReadSection(file, orderCount);
  song.S3mInstrumentPointers = ReadSection(file, uint64_t{instrumentCount} * 2);
  song.S3mPatternPointers = ReadSection(file, uint64_t{patternCount} * 2);
  // A panning table follows the pointers when the header says so.
  const Block panning = header[kPanningTableOffset] == kPanningTableMark
                            ? ReadSection(file, MAX_SONG_CHANNELS)
                            : Block();

  // Records that could not be read are not counted, so nothing later reads a missing one.
  song.S3mInstrumentCount = ReadInstrumentRecords(song, file, instrumentCount);
  ReadPatterns(song, file, patternCount, reader.options.Mode);
  ReadSamples(song, file, reader.options);

  // A speed or tempo of 0 would stop time: such headers play at the defaults.
  song.InitialSpeed = header[kSpeedOffset] != 0 ? header[kSpeedOffset] : 6;
  song.InitialTempo = header[kTempoOffset] != 0 ? header[kTempoOffset] : 125;

  song.Title = FieldText(h, 0, kTitleSize);
  song.Orders = song.S3mOrders;
  song.SongLength = static_cast<uint32_t>(orderCount);
  song.PatternCount = static_cast<uint32_t>(patternCount);
  song.InstrumentCount = static_cast<uint32_t>(instrumentCount);
  song.GlobalVolume = header[kGlobalVolumeOffset];
  std::copy_n(header.begin() + kChannelSettingsOffset, song.ChannelSettings.size(),
              song.ChannelSettings.begin());
  const bool unsignedData = header[kSampleFormatOffset] == kUnsignedSamples;
  song.Samples.clear();
  for (const Block& record : song.S3mInstruments) {
    song.Samples.push_back(DecodeInstrument(record, unsignedData));
  }
  song.StereoSong = (header[kMasterVolumeOffset] & 0x80) != 0;
  song.MasterVolume = header[kMasterVolumeOffset] & 0x7F;
  // The flag, or songs written by the tracker version that always slid that way.
  song.TrackerVersion = U16le(h, kTrackerVersionOffset);
  song.FastVolumeSlides =
      (header[kFlagsOffset] & kFastSlidesFlag) != 0 || song.TrackerVersion == kFastSlidesVersion;
  for (size_t j = 0; j < MAX_SONG_CHANNELS; ++j) {
    const uint8_t pan = U8(panning, j);
    song.DefaultPanning[j] = (pan & 0x20) != 0 ? static_cast<int16_t>((pan & 0x0F) * 17)
                                               : PanningOfSetting(song.ChannelSettings[j]);
  }
  return 0;
}

void UnpackS3mPattern(const LoadedSong& song, uint8_t* grid, const uint8_t* packed,
                      size_t packedSize, PlaybackMode mode) {
  // Tracker playback marks empty cells as such: no note, no volume. Copied whole, as every
  // pattern of a song starts from it.
  static const std::array<uint8_t, S3M_GRID_SIZE> kEmptyTrackerGrid = [] {
    std::array<uint8_t, S3M_GRID_SIZE> g{};
    for (size_t c = 0; c < S3M_GRID_SIZE; c += S3M_CELL_SIZE) {
      g[c] = kNoNote;
      g[c + 2] = kNoVolume;
    }
    return g;
  }();
  const bool tracker = mode == PlaybackMode::Tracker;
  if (tracker) {
    std::memcpy(grid, kEmptyTrackerGrid.data(), S3M_GRID_SIZE);
  } else {
    std::memset(grid, 0, S3M_GRID_SIZE);
  }
  if (packed == nullptr) return;
  const Bytes bytes(packed, packedSize);
  const size_t length = U16le(bytes, 0);
  if (length <= 2) return;
  // Only the bytes that both arrived and lie inside the declared length are decoded.
  const size_t end = std::min(length, packedSize);

  const Bytes header(song.S3mHeader);
  const size_t instrumentCount = U16le(header, kInstrumentCountOffset);
  size_t at = 2;
  size_t row = 0;
  while (at < end && row < S3M_ROWS) {
    const uint8_t flag = packed[at++];
    if (flag == 0) {
      ++row;
      continue;
    }
    uint8_t* cell = grid + (row * S3M_GRID_CHANNELS + (flag & 0x1F)) * S3M_CELL_SIZE;
    if (flag & 0x20) {
      if (end - at < 2) return;
      const uint8_t note = packed[at];
      const uint8_t instrument = packed[at + 1];
      at += 2;
      // Nibbles exchanged: semitone high, octave low. 254 (cut) becomes 0xEF, 255 stays.
      cell[0] = static_cast<uint8_t>((note << 4) | (note >> 4));
      cell[1] = instrument;
      if (!tracker && !(flag & 0x40) && instrument >= 1 && instrument <= instrumentCount &&
          instrument <= song.S3mInstruments.size() &&
          !song.S3mInstruments[instrument - 1].empty()) {
        cell[2] = song.S3mInstruments[instrument - 1][kRecordVolumeOffset];
      }
    }
    if (flag & 0x40) {
      if (end - at < 1) return;
      cell[2] = packed[at++];
    }
    if (flag & 0x80) {
      if (end - at < 2) return;
      cell[3] = packed[at];
      cell[4] = packed[at + 1];
      at += 2;
    }
  }
}

}  // namespace corvina
