/*
 * Structure-aware mutation and repair of MOD, S3M and MTM files for libFuzzer. MutateSong copies
 * the input into a vector and applies one to four rounds, each either a whole-buffer byte mutation
 * through the given ByteMutator or a format-specific edit: pattern cells, sample records, header
 * fields, order tables, cuts at section boundaries, or byte mutation confined to one region. Each
 * format's Shape struct computes section offsets from the header fields as they stand when it is
 * built. After the rounds, Repair pulls counts, order entries and pointers back inside the file
 * before the result is cut to maxSize and copied back. All randomness comes from one Rng seeded
 * from libFuzzer's seed, so a seed always reproduces its mutation.
 */
#include "fuzz/song_mutator.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "loader/readers.h"

namespace corvina::fuzz {
namespace {

using File = std::vector<uint8_t>;

// xorshift32 seeded from libFuzzer's seed: the same mutation for the same seed.
class Rng {
 public:
  explicit Rng(uint32_t seed) : state_(seed * 2654435761u ^ 0x9E3779B9u) {
    // Xorshift maps a zero state to zero forever, so a seed that lands on zero is moved to 1.
    if (state_ == 0) state_ = 1;
  }
  // Three shift-xor steps; a nonzero state never becomes zero, so the sequence never sticks.
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // A value in [0, n) by modulo; n of 0 gives 0, so callers may pass an empty count such as
  // Below(s.patterns) without a test.
  uint32_t Below(uint64_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Next() % n); }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  // The top eight bits.
  uint8_t Byte() { return static_cast<uint8_t>(Next() >> 24); }

 private:
  uint32_t state_;
};

// Every reader gives 0 for a field that runs past the end, so a Shape built from a short file sees
// zero counts and offsets rather than reading out of bounds.
uint32_t Get16le(const File& f, size_t at) {
  return at + 2 <= f.size() ? uint32_t{f[at]} | (uint32_t{f[at + 1]} << 8) : 0;
}
uint32_t Get16be(const File& f, size_t at) {
  return at + 2 <= f.size() ? (uint32_t{f[at]} << 8) | f[at + 1] : 0;
}
uint32_t Get32le(const File& f, size_t at) {
  return at + 4 <= f.size() ? Get16le(f, at) | (Get16le(f, at + 2) << 16) : 0;
}
// Writes past the end are dropped, so a record cut off by the file's end changes only in its bytes
// that remain; the wider writers go through this byte by byte.
void Put8(File& f, size_t at, uint32_t v) {
  if (at < f.size()) f[at] = static_cast<uint8_t>(v);
}
void Put16le(File& f, size_t at, uint32_t v) {
  Put8(f, at, v);
  Put8(f, at + 1, v >> 8);
}
void Put16be(File& f, size_t at, uint32_t v) {
  Put8(f, at, v >> 8);
  Put8(f, at + 1, v);
}
void Put32le(File& f, size_t at, uint32_t v) {
  Put16le(f, at, v);
  Put16le(f, at + 2, v >> 16);
}

// An effect parameter: the values at the edges of what effects read (nibbles 0 and F, the sign
// bit, the extremes) as often as any other byte.
uint8_t Param(Rng& r) {
  static constexpr uint8_t kEdges[] = {0x00, 0x01, 0x02, 0x08, 0x0F, 0x10, 0x1F, 0x20,
                                       0x40, 0x7F, 0x80, 0x88, 0xF0, 0xF1, 0xFE, 0xFF};
  // Three equally likely kinds: an edge value, any high nibble with an edge low nibble (e.g.
  // Below(16) = 3 and 0xF give 0x3F), or any byte.
  switch (r.Below(3)) {
    case 0:
      return kEdges[r.Below(std::size(kEdges))];
    case 1: {
      static constexpr uint8_t kNibbles[] = {0x0, 0x1, 0x7, 0x8, 0xE, 0xF};
      return static_cast<uint8_t>((r.Below(16) << 4) | kNibbles[r.Below(std::size(kNibbles))]);
    }
    default:
      return r.Byte();
  }
}

// A length, offset or rate field: values at and around `near` and the extremes of the field.
uint32_t FieldValue(Rng& r, uint32_t near, uint32_t max) {
  // Cases 0 to 7 are fixed picks and case 8 is random, so the random case comes up one time in
  // nine. Case 5 with near 0 gives max instead of wrapping.
  switch (r.Below(9)) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return 2;
    case 3:
      return std::min(near, max);
    case 4:
      return std::min(near + 1, max);
    case 5:
      return near != 0 ? near - 1 : max;
    case 6:
      return max;
    case 7:
      return max / 2 + 1;
    default:
      // Random up to twice near plus 16, folded into [0, max]: near 100, max 0xFFFF gives
      // Below(216), so 0..215. The bound is computed in 64 bits so that a near close to 2^32
      // cannot overflow.
      return static_cast<uint32_t>(r.Below(uint64_t{std::min(near, max)} * 2 + 16) %
                                   (uint64_t{max} + 1));
  }
}

// A bound for sample lengths: twice the file, so that most lengths are met by its data or
// fall a little short of it.
uint32_t DataBound(const File& f) {
  // For a 1000-byte file, max(2000, 4096) = 4096; never above 0xFFFFFF.
  return static_cast<uint32_t>(std::min<size_t>(std::max<size_t>(f.size() * 2, 4096), 0xFFFFFF));
}

// Cuts the file at one of the section boundaries (give or take a byte), or anywhere.
void CutAtBoundary(File& f, const std::vector<size_t>& boundaries, Rng& r) {
  if (f.empty()) return;
  // One time in four, or when no boundaries are given, any point below the size.
  size_t at =
      r.OneIn(4) || boundaries.empty() ? r.Below(f.size()) : boundaries[r.Below(boundaries.size())];
  // Adding size_t(-1) wraps to a step back by one; the at > 0 test keeps a cut at 0 from wrapping
  // to a huge value.
  if (r.OneIn(3) && at > 0) at += r.OneIn(2) ? 1 : static_cast<size_t>(-1);
  // A boundary at or past the end leaves the file whole; a cut at 0 empties it.
  if (at < f.size()) f.resize(at);
}

// A byte-level mutation of f[from, to) that keeps the region's size.
void MutateRegion(File& f, size_t from, size_t to, ByteMutator bytes) {
  // The region goes to the mutator as a whole input whose maximum size is its own size, so it
  // cannot grow. When the mutator shrinks it, only the first n bytes are written back and the rest
  // keep their old values.
  if (bytes == nullptr || from >= to || to > f.size()) return;
  File region(f.begin() + static_cast<ptrdiff_t>(from), f.begin() + static_cast<ptrdiff_t>(to));
  const size_t n = bytes(region.data(), region.size(), region.size());
  std::copy_n(region.begin(), std::min(n, region.size()), f.begin() + static_cast<ptrdiff_t>(from));
}

// The file is grown to maxSize so the mutator has room to insert, given the current size (capped
// at maxSize), then truncated to the size the mutator returns.
void MutateWhole(File& f, size_t maxSize, ByteMutator bytes) {
  if (bytes == nullptr || maxSize == 0) return;
  const size_t size = std::min(f.size(), maxSize);
  f.resize(maxSize);
  f.resize(bytes(f.data(), size, maxSize));
}

// --- MOD -------------------------------------------------------------------------------------

constexpr size_t kModHeader = 1084;
constexpr size_t kModSignature = 1080;
// RepairMod draws only from the first twelve; the layout mutation draws from all fourteen.
constexpr const char* kModSignatures[] = {"M.K.", "M&K!", "FLT4", "6CHN", "8CHN", "2CHN", "3CHN",
                                          "5CHN", "10CH", "12CH", "16CH", "32CH", "1CHN", "33CH"};
// The values a note's period takes two times in three; otherwise any 12-bit value.
constexpr uint16_t kModPeriods[] = {1712, 856, 855, 428, 427,  214, 113,  112,  108,
                                    57,   28,  27,  1,   4095, 907, 3424, 1000, 6848};

// The MOD layout defaults to a signed file: 31 sample records, the song length at 950, the
// 128-entry order table at 952 and patterns from 1084.
struct ModShape {
  size_t header = kModHeader;  // the reader always reads 1084 bytes first
  size_t records = 31;
  size_t songLength = 950;
  size_t orders = 952;
  uint32_t channels = 4;
  size_t patternBytes = 64 * 4 * 4;

  explicit ModShape(const File& f) {
    // ChannelsFromSignature gives 0 when the four bytes at 1080 are not a known signature, and the
    // file is then read as the 15-sample layout.
    const uint32_t ch = f.size() >= kModHeader ? ChannelsFromSignature(&f[kModSignature]) : 0;
    if (ch == 0) {
      // No signature: the 15-sample layout, its patterns right after its 600-byte header.
      header = 600;
      records = 15;
      songLength = 470;
      orders = 472;
    } else {
      channels = ch;
    }
    // 64 rows of four-byte cells: 4 channels give 1024 bytes, 8 give 2048.
    patternBytes = size_t{64} * channels * 4;
  }
  // Patterns the order table names (the reader reads them all).
  size_t Patterns(const File& f) const {
    // All 128 entries count, not just those within the song length: a highest entry of 5 means 6
    // patterns.
    uint8_t highest = 0;
    for (size_t i = 0; i < 128 && orders + i < f.size(); ++i)
      highest = std::max(highest, f[orders + i]);
    return size_t{highest} + 1;
  }
  // Patterns the file has room for.
  size_t Room(const File& f) const {
    // A file of 1084 + 2500 bytes at 4 channels has room for 2 whole patterns.
    return f.size() > header ? (f.size() - header) / patternBytes : 0;
  }
  size_t Cell(size_t pattern, size_t row, size_t channel) const {
    // Pattern 1, row 2, channel 3 at 4 channels lies at 1084 + 1024 + (8 + 3) * 4 = 2152.
    return header + pattern * patternBytes + (row * channels + channel) * 4;
  }
};

// Pads a short file to the full header when maxSize allows, and three times in four gives an
// unknown signature one of the first twelve.
void RepairMod(File& f, size_t maxSize, Rng& r) {
  if (f.size() < kModHeader) {
    if (maxSize < kModHeader) return;
    f.resize(kModHeader, 0);
  }
  if (ChannelsFromSignature(&f[kModSignature]) == 0 && !r.OneIn(4)) {
    std::memcpy(&f[kModSignature], kModSignatures[r.Below(12)], 4);
  }
  if (r.OneIn(16)) return;  // now and then a header that names more than the file holds
  // Built after the signature may have changed, so the channel count and header size match what
  // the reader will see.
  const ModShape s(f);
  size_t room = s.Room(f);
  // Without room for one pattern, a zeroed pattern is appended so that the order entries can be
  // wrapped into range.
  if (room == 0) {
    if (s.header + s.patternBytes > maxSize) return;
    f.resize(s.header + s.patternBytes, 0);
    room = 1;
  }
  // The reader refuses a file without every pattern the order table names.
  for (size_t i = 0; i < 128; ++i) {
    if (f[s.orders + i] >= room) f[s.orders + i] = static_cast<uint8_t>(f[s.orders + i] % room);
  }
  // Song length 200 becomes 1 + 200 % 128 = 73; one time in four an oversized length is left as it
  // is.
  if (f[s.songLength] > 128 && !r.OneIn(4))
    f[s.songLength] = static_cast<uint8_t>(1 + f[s.songLength] % 128);
}

void MutateModCell(File& f, const ModShape& s, Rng& r, bool note) {
  // Only patterns that are both named by the orders and present in the file.
  const size_t patterns = std::min(s.Patterns(f), s.Room(f));
  if (patterns == 0) return;
  const size_t at = s.Cell(r.Below(patterns), r.Below(64), r.Below(s.channels));
  if (at + 4 > f.size()) return;
  if (note) {
    // A sample number up to the record count (0 included), or one time in eight anything up to 31,
    // which passes the record count of a 15-sample file.
    const uint32_t sample = r.OneIn(8) ? r.Below(32) : r.Below(s.records + 1);
    const uint32_t period =
        r.OneIn(3) ? r.Below(4096) : kModPeriods[r.Below(std::size(kModPeriods))];
    // Sample 0x13 with period 428 (0x1AC) gives byte 0 = 0x10 | 0x01 = 0x11 and byte 1 = 0xAC;
    // byte 2 takes 0x3 as its high nibble and keeps its effect nibble.
    f[at] = static_cast<uint8_t>((sample & 0xF0) | ((period >> 8) & 0x0F));
    f[at + 1] = static_cast<uint8_t>(period);
    f[at + 2] = static_cast<uint8_t>(((sample & 0x0F) << 4) | (f[at + 2] & 0x0F));
    return;
  }
  const uint32_t effect = r.Below(16);
  // Keeps the sample number's low nibble in the high half of byte 2.
  f[at + 2] = static_cast<uint8_t>((f[at + 2] & 0xF0) | effect);
  // E: every sub-command with an edge or any value.
  f[at + 3] =
      effect == 0xE ? static_cast<uint8_t>((r.Below(16) << 4) | (Param(r) & 0x0F)) : Param(r);
}

void MutateModRecord(File& f, const ModShape& s, Rng& r) {
  // Records are 30 bytes from offset 20.
  const size_t rec = 20 + 30 * r.Below(s.records);
  const uint32_t length = Get16be(f, rec + 22);
  switch (r.Below(5)) {
    case 0:
      Put16be(f, rec + 22, FieldValue(r, length, 0xFFFF));
      break;
    case 1:
      Put8(f, rec + 24, r.OneIn(2) ? r.Below(16) : r.Byte());
      break;
    case 2:
      Put8(f, rec + 25, r.OneIn(2) ? r.Below(66) : r.Byte());
      break;
    case 3:
      Put16be(f, rec + 26, FieldValue(r, length, 0xFFFF));
      break;
    default:
      // The second loop field lands near what the first leaves of the length: length 1000 and 300
      // at offset 26 put it near 700.
      Put16be(f, rec + 28, FieldValue(r, length - std::min(length, Get16be(f, rec + 26)), 0xFFFF));
      break;
  }
}

void MutateMod(File& f, size_t maxSize, Rng& r, ByteMutator bytes) {
  if (f.size() < kModHeader) RepairMod(f, maxSize, r);
  if (f.size() < kModHeader) return;
  const ModShape s(f);
  // Effects take three draws in ten, notes one, records one, orders one, layout one, pattern
  // copies one, cuts one and region bytes one.
  switch (r.Below(10)) {
    case 0:
    case 1:
    case 2:
      MutateModCell(f, s, r, false);
      break;
    case 3:
      MutateModCell(f, s, r, true);
      break;
    case 4:
      MutateModRecord(f, s, r);
      break;
    case 5:  // song length and order entries
      if (r.OneIn(3)) {
        // Three times in four a length of 0..128, otherwise any byte.
        f[s.songLength] = static_cast<uint8_t>(r.OneIn(4) ? r.Byte() : r.Below(129));
      } else {
        // An order entry up to one past the highest named pattern, so the reader sometimes meets a
        // pattern the file lacks.
        f[s.orders + r.Below(128)] =
            static_cast<uint8_t>(r.OneIn(4) ? r.Byte() : r.Below(s.Patterns(f) + 1));
      }
      break;
    case 6:  // another layout: channel counts change under the patterns
      std::memcpy(&f[kModSignature], kModSignatures[r.Below(std::size(kModSignatures))], 4);
      break;
    case 7: {  // one more pattern, a copy of another, named by an order entry
      const size_t patterns = s.Patterns(f);
      const size_t end = s.header + patterns * s.patternBytes;
      // Only when every named pattern lies in the file, fewer than 64 exist and the copy fits
      // maxSize.
      if (patterns >= 64 || end > f.size() || f.size() + s.patternBytes > maxSize) break;
      const size_t from = s.header + r.Below(patterns) * s.patternBytes;
      File copy(f.begin() + static_cast<ptrdiff_t>(from),
                f.begin() + static_cast<ptrdiff_t>(from + s.patternBytes));
      // Inserted right after the last named pattern, so data that follows it moves back by one
      // pattern.
      f.insert(f.begin() + static_cast<ptrdiff_t>(end), copy.begin(), copy.end());
      // Song length 0 gives max(0, 1) % 128 = 1, so the entry is order 0; length 128 gives 0 and
      // Below(0) is also 0, keeping the index in the table.
      f[s.orders + r.Below(std::max<size_t>(f[s.songLength], 1) % 128)] =
          static_cast<uint8_t>(patterns);
      break;
    }
    case 8: {
      // Both possible header ends, then the start of each named pattern and one past the last.
      std::vector<size_t> cuts = {600, kModHeader};
      for (size_t p = 0; p <= s.Patterns(f); ++p) cuts.push_back(s.header + p * s.patternBytes);
      CutAtBoundary(f, cuts, r);
      break;
    }
    default:  // bytes of the patterns
      // Only the named patterns' bytes, without changing their size.
      MutateRegion(f, s.header, std::min(f.size(), s.header + s.Patterns(f) * s.patternBytes),
                   bytes);
      break;
  }
}

// --- S3M -------------------------------------------------------------------------------------

constexpr size_t kS3mHeader = 96;

// Counts at 32, 34 and 36; the order bytes start at 96, followed by two-byte instrument pointers,
// then two-byte pattern pointers, each in units of 16 bytes. Counts of 10, 3 and 4 put the
// instrument pointers at 106, the pattern pointers at 112 and the end of the tables at 120.
struct S3mShape {
  size_t orders, instruments, patterns;
  size_t instrumentPointers, patternPointers, tablesEnd;
  explicit S3mShape(const File& f)
      : orders(Get16le(f, 32)), instruments(Get16le(f, 34)), patterns(Get16le(f, 36)) {
    instrumentPointers = kS3mHeader + orders;
    patternPointers = instrumentPointers + 2 * instruments;
    tablesEnd = patternPointers + 2 * patterns;
  }
  size_t Record(const File& f, size_t i) const {
    return size_t{Get16le(f, instrumentPointers + 2 * i)} * 16;
  }
  size_t Pattern(const File& f, size_t i) const {
    return size_t{Get16le(f, patternPointers + 2 * i)} * 16;
  }
  bool RecordInFile(const File& f, size_t i) const {
    // Both the pointer and 80 bytes of the record it names lie in the file.
    return instrumentPointers + 2 * i + 2 <= f.size() && Record(f, i) + 80 <= f.size();
  }
  bool PatternInFile(const File& f, size_t i) const {
    // Both the pointer and the two-byte length at the start of the pattern lie in the file.
    return patternPointers + 2 * i + 2 <= f.size() && Pattern(f, i) + 2 <= f.size();
  }
};

void RepairS3m(File& f, size_t maxSize, Rng& r) {
  if (f.size() < kS3mHeader) {
    if (maxSize < kS3mHeader) return;
    f.resize(kS3mHeader, 0);
  }
  // Thirty-one times in thirty-two the signature at 44 is set.
  if (!r.OneIn(32)) std::memcpy(&f[44], "SCRM", 4);
  if (r.OneIn(16)) return;
  // The tables the counts describe fit the file.
  size_t room = f.size() - kS3mHeader;
  // Each count is cut to what the remaining bytes hold, in table order: a 200-byte file (room 104)
  // with 300 orders keeps 104 orders and no instruments or patterns.
  const size_t orders = std::min<size_t>(Get16le(f, 32), room);
  room -= orders;
  const size_t instruments = std::min<size_t>(Get16le(f, 34), room / 2);
  room -= 2 * instruments;
  const size_t patterns = std::min<size_t>(Get16le(f, 36), room / 2);
  Put16le(f, 32, static_cast<uint32_t>(orders));
  Put16le(f, 34, static_cast<uint32_t>(instruments));
  Put16le(f, 36, static_cast<uint32_t>(patterns));
  const S3mShape s(f);
  for (size_t i = 0; i < orders; ++i) {
    uint8_t& o = f[kS3mHeader + i];
    // Entries 254 and 255 are left as they are; any other entry at or past the pattern count is
    // wrapped modulo the count, or becomes 255 when there are no patterns.
    if (o < 254 && o >= patterns) o = static_cast<uint8_t>(patterns != 0 ? o % patterns : 255);
  }
  // Parapointers that lead outside the file are pointed at a record or pattern inside it.
  std::vector<uint32_t> records, packed;
  for (size_t i = 0; i < instruments; ++i)
    if (s.RecordInFile(f, i)) records.push_back(Get16le(f, s.instrumentPointers + 2 * i));
  for (size_t i = 0; i < patterns; ++i)
    if (s.PatternInFile(f, i)) packed.push_back(Get16le(f, s.patternPointers + 2 * i));
  for (size_t i = 0; i < instruments && !records.empty(); ++i) {
    if (!s.RecordInFile(f, i))
      Put16le(f, s.instrumentPointers + 2 * i, records[r.Below(records.size())]);
  }
  for (size_t i = 0; i < patterns; ++i) {
    if (!s.PatternInFile(f, i))
      Put16le(f, s.patternPointers + 2 * i, packed.empty() ? 0 : packed[r.Below(packed.size())]);
  }
  // Sample data inside the file.
  for (size_t i = 0; i < instruments; ++i) {
    if (!s.RecordInFile(f, i)) continue;
    const size_t rec = s.Record(f, i);
    // A 24-bit paragraph number: the byte at 13 is the high part, the 16-bit field at 14 the low
    // part.
    const size_t pointer = (size_t{f[rec + 13]} << 16) | Get16le(f, rec + 14);
    // A pointer at or past the end is moved to a random paragraph inside, given at least one whole
    // paragraph.
    if (pointer * 16 >= f.size() && f.size() >= 16) {
      const uint32_t inside = r.Below(f.size() / 16);
      f[rec + 13] = static_cast<uint8_t>(inside >> 16);
      Put16le(f, rec + 14, inside);
    }
  }
}

// Where the entries of a packed pattern keep their fields.
struct S3mEntry {
  // Every field follows a flag byte, so none can lie at offset 0 and 0 can mark an absent field.
  size_t flag, note, volume, command;  // 0: the entry has no such field
};

std::vector<S3mEntry> S3mEntries(const File& f, size_t at) {
  std::vector<S3mEntry> entries;
  // The 16-bit length at the pattern's start bounds the walk, clamped to the file.
  const size_t end = std::min(f.size(), at + Get16le(f, at));
  size_t p = at + 2;
  size_t row = 0;
  while (p < end && row < 64) {
    const uint8_t flag = f[p];
    S3mEntry e{p++, 0, 0, 0};
    // A zero flag closes a row; these bytes are not returned as entries.
    if (flag == 0) {
      ++row;
      continue;
    }
    // Flag 0xA3 gives a note field at p and a command field two bytes on, five bytes in all with
    // the flag.
    if (flag & 0x20) {
      e.note = p;
      p += 2;
    }
    if (flag & 0x40) e.volume = p++;
    if (flag & 0x80) {
      e.command = p;
      p += 2;
    }
    // An entry whose fields run past the end is dropped and ends the walk.
    if (p > end) break;
    entries.push_back(e);
  }
  return entries;
}

uint8_t S3mInfo(uint8_t command, Rng& r) {
  // S: every sub-command; the rest edges or any value.
  if (command == 19) return static_cast<uint8_t>((r.Below(16) << 4) | (Param(r) & 0x0F));
  return Param(r);
}

void MutateS3mCell(File& f, const S3mShape& s, Rng& r) {
  if (s.patterns == 0) return;
  const size_t i = r.Below(s.patterns);
  if (!s.PatternInFile(f, i)) return;
  const std::vector<S3mEntry> entries = S3mEntries(f, s.Pattern(f, i));
  if (entries.empty()) return;
  const S3mEntry& e = entries[r.Below(entries.size())];
  // Each case falls through to the next field when the entry lacks its own, and finally to a new
  // channel in the low five bits of the flag, which keep the flag's field bits.
  switch (r.Below(4)) {
    case 0:
      if (e.command != 0) {
        // Seven times in eight a command from 1 to 26, otherwise any byte.
        const uint8_t command = static_cast<uint8_t>(r.OneIn(8) ? r.Byte() : 1 + r.Below(26));
        f[e.command] = command;
        f[e.command + 1] = S3mInfo(command, r);
        break;
      }
      [[fallthrough]];
    case 1:
      if (e.note != 0) {
        static constexpr uint8_t kSpecial[] = {254, 255, 0x00, 0x0B, 0x9B, 0xFF, 0x0C, 0xAF};
        f[e.note] = r.OneIn(3) ? kSpecial[r.Below(std::size(kSpecial))]
                               : static_cast<uint8_t>((r.Below(10) << 4) | r.Below(12));
        // An instrument number up to one past the count.
        f[e.note + 1] = static_cast<uint8_t>(r.OneIn(4) ? r.Byte() : r.Below(s.instruments + 2));
        break;
      }
      [[fallthrough]];
    case 2:
      if (e.volume != 0) {
        f[e.volume] = static_cast<uint8_t>(r.OneIn(3) ? r.Byte() : r.Below(65));
        break;
      }
      [[fallthrough]];
    default:  // another channel
      f[e.flag] = static_cast<uint8_t>((f[e.flag] & 0xE0) | r.Below(32));
      break;
  }
}

// A new packed pattern at the end of the file, in the place of one the song has: notes,
// volumes and effects of every kind on any channel.
void AppendS3mPattern(File& f, const S3mShape& s, size_t maxSize, Rng& r) {
  if (s.patterns == 0 || s.patternPointers + 2 * s.patterns > f.size()) return;
  // Two bytes saved for the length, filled in once the rows are built.
  File rows = {0, 0};
  for (size_t row = 0; row < 64; ++row) {
    const uint32_t cells = r.OneIn(3) ? 0 : 1 + r.Below(3);
    for (uint32_t c = 0; c < cells; ++c) {
      // Channels 0..15 three times in four, otherwise 0..31.
      uint8_t flag = static_cast<uint8_t>(r.Below(8) < 6 ? r.Below(16) : r.Below(32));
      // At least one of the three high bits, so every entry carries a field.
      flag |= static_cast<uint8_t>((1 + r.Below(7)) << 5);
      rows.push_back(flag);
      if (flag & 0x20) {
        rows.push_back(r.OneIn(8) ? uint8_t{254}
                                  : static_cast<uint8_t>((r.Below(8) << 4) | r.Below(12)));
        rows.push_back(static_cast<uint8_t>(r.Below(s.instruments + 1)));
      }
      if (flag & 0x40) rows.push_back(static_cast<uint8_t>(r.OneIn(4) ? r.Byte() : r.Below(65)));
      if (flag & 0x80) {
        const uint8_t command = static_cast<uint8_t>(1 + r.Below(24));
        rows.push_back(command);
        rows.push_back(S3mInfo(command, r));
      }
    }
    rows.push_back(0);
  }
  Put16le(rows, 0, static_cast<uint32_t>(rows.size()));
  // The next 16-byte boundary: a 1000-byte file puts the pattern at 1008, paragraph 63.
  const size_t at = (f.size() + 15) / 16 * 16;
  // Gives up when the paragraph no longer fits 16 bits or the result would pass maxSize.
  if (at / 16 > 0xFFFF || at + rows.size() > maxSize) return;
  f.resize(at, 0);
  f.insert(f.end(), rows.begin(), rows.end());
  // One existing pattern pointer is moved to the new pattern; the pattern it pointed to stays in
  // the file.
  Put16le(f, s.patternPointers + 2 * r.Below(s.patterns), static_cast<uint32_t>(at / 16));
}

void MutateS3mInstrument(File& f, const S3mShape& s, Rng& r) {
  if (s.instruments == 0) return;
  const size_t i = r.Below(s.instruments);
  if (!s.RecordInFile(f, i)) return;
  const size_t rec = s.Record(f, i);
  const uint32_t length = Get32le(f, rec + 16);
  switch (r.Below(8)) {
    case 0:
      // Half the time 1, otherwise 0..3.
      f[rec] = r.OneIn(2) ? uint8_t{1} : static_cast<uint8_t>(r.Below(4));
      break;
    case 1: {
      // Lengths up to a little past the file's end, seldom far past it: tracker playback holds
      // and converts as much data as the record says, and an input that converts megabytes
      // slows the fuzzer down tenfold.
      const size_t data = ((size_t{f[rec + 13]} << 16) | Get16le(f, rec + 14)) * 16;
      // Data at 4000 in a 5000-byte file gives room 1000 and a usual maximum of 1016.
      const uint32_t room = static_cast<uint32_t>(f.size() > data ? f.size() - data : 0);
      const uint32_t max = r.OneIn(64) ? 0xFFFFFFFF : r.OneIn(16) ? DataBound(f) : room + 16;
      Put32le(f, rec + 16, FieldValue(r, std::min(length, max), max));
      break;
    }
    case 2:
      // The fields at 20 and 24 get values near the length or the extremes of 32 bits.
      Put32le(f, rec + 20, FieldValue(r, length, 0xFFFFFFFF));
      break;
    case 3:
      Put32le(f, rec + 24, FieldValue(r, length, 0xFFFFFFFF));
      break;
    case 4:
      f[rec + 28] = static_cast<uint8_t>(r.OneIn(3) ? r.Byte() : r.Below(65));
      break;
    case 5:  // loop, stereo and 16-bit in every combination
      f[rec + 31] = static_cast<uint8_t>(r.OneIn(4) ? r.Byte() : r.Below(8));
      break;
    case 6:
      // Near 8363, capped at 16 or 32 bits with equal chance.
      Put32le(f, rec + 32, FieldValue(r, 8363, r.OneIn(2) ? 0xFFFF : 0xFFFFFFFF));
      break;
    default: {
      // Any paragraph up to one past the file's last.
      const uint32_t pointer = r.Below(f.size() / 16 + 2);
      f[rec + 13] = static_cast<uint8_t>(pointer >> 16);
      Put16le(f, rec + 14, pointer);
      break;
    }
  }
}

void MutateS3mHeader(File& f, const S3mShape& s, Rng& r) {
  // Single header bytes and fields, each drawn from edge values or any value.
  switch (r.Below(9)) {
    case 0:
      f[48] = static_cast<uint8_t>(r.OneIn(3) ? r.Byte() : r.Below(65));
      break;
    case 1: {
      static constexpr uint8_t kSpeeds[] = {0, 1, 2, 31, 32, 255};
      f[49] = r.OneIn(2) ? kSpeeds[r.Below(std::size(kSpeeds))] : r.Byte();
      break;
    }
    case 2: {
      static constexpr uint8_t kTempos[] = {0, 1, 31, 32, 33, 125, 255};
      f[50] = r.OneIn(2) ? kTempos[r.Below(std::size(kTempos))] : r.Byte();
      break;
    }
    case 3:
      f[51] = r.Byte();
      break;
    case 4:
      f[53] = r.OneIn(2) ? uint8_t{0xFC} : r.Byte();
      break;
    case 5: {
      const size_t j = r.Below(32);
      static constexpr uint8_t kSettings[] = {0, 7, 8, 15, 16, 31, 0x80, 255};
      f[64 + j] = r.OneIn(2) ? kSettings[r.Below(std::size(kSettings))] : r.Byte();
      break;
    }
    case 6:
      f[38] = r.Byte();
      break;
    case 7: {
      static constexpr uint16_t kVersions[] = {0x1300, 0x1301, 0x1320, 0x2000, 0x4100, 0x5000};
      // One time in four any value, of which Put16le keeps the low 16 bits.
      Put16le(f, 40, r.OneIn(4) ? r.Next() : kVersions[r.Below(std::size(kVersions))]);
      break;
    }
    default:
      // When byte 53 is 0xFC and 32 bytes follow the tables, one of them changes; otherwise byte
      // 42 becomes 1 or 2.
      if (f[53] == 0xFC && s.tablesEnd + 32 <= f.size()) {
        f[s.tablesEnd + r.Below(32)] =
            static_cast<uint8_t>(r.OneIn(2) ? 0x20 | r.Below(16) : r.Byte());
      } else {
        f[42] = static_cast<uint8_t>(1 + r.Below(2));
      }
      break;
  }
}

void MutateS3m(File& f, size_t maxSize, Rng& r, ByteMutator bytes) {
  if (f.size() < kS3mHeader) RepairS3m(f, maxSize, r);
  if (f.size() < kS3mHeader) return;
  const S3mShape s(f);
  switch (r.Below(10)) {
    case 0:
    case 1:
    case 2:
      MutateS3mCell(f, s, r);
      break;
    case 3:
      AppendS3mPattern(f, s, maxSize, r);
      break;
    case 4:
      MutateS3mInstrument(f, s, r);
      break;
    case 5:
      MutateS3mHeader(f, s, r);
      break;
    case 6:  // order entries, counts
      if (r.OneIn(4)) {
        // Counts a little off, seldom far off: every pattern counted is unpacked and scanned.
        const size_t at = 32 + 2 * r.Below(3);
        const uint32_t count = Get16le(f, at);
        // A count of 10 usually gets a maximum of 24.
        Put16le(f, at, FieldValue(r, count, r.OneIn(16) ? 0xFFFF : count * 2 + 4));
      } else if (s.orders != 0 && kS3mHeader + s.orders <= f.size()) {
        static constexpr uint8_t kMarks[] = {254, 255};
        // One time in three a 254 or 255, otherwise a pattern number up to one past the count.
        f[kS3mHeader + r.Below(s.orders)] =
            r.OneIn(3) ? kMarks[r.Below(2)] : static_cast<uint8_t>(r.Below(s.patterns + 1));
      }
      break;
    case 7: {
      std::vector<size_t> cuts = {kS3mHeader, s.instrumentPointers, s.patternPointers, s.tablesEnd};
      // For at most 64 records in the file: the end of the record's first 40 bytes, the start of
      // its data and a point half its length on.
      for (size_t i = 0; i < s.instruments && i < 64; ++i) {
        if (!s.RecordInFile(f, i)) continue;
        const size_t rec = s.Record(f, i);
        cuts.push_back(rec + 40);
        const size_t data = ((size_t{f[rec + 13]} << 16) | Get16le(f, rec + 14)) * 16;
        cuts.push_back(data);
        cuts.push_back(data + Get32le(f, rec + 16) / 2);
      }
      for (size_t i = 0; i < s.patterns && i < 64; ++i) {
        if (s.PatternInFile(f, i))
          cuts.push_back(s.Pattern(f, i) + Get16le(f, s.Pattern(f, i)) / 2);
      }
      CutAtBoundary(f, cuts, r);
      break;
    }
    case 8:
      if (s.patterns != 0) {
        const size_t i = r.Below(s.patterns);
        if (s.PatternInFile(f, i)) {
          const size_t at = s.Pattern(f, i);
          // The packed body after its length field, size kept.
          MutateRegion(f, at + 2, std::min(f.size(), at + Get16le(f, at)), bytes);
        }
      }
      break;
    default:
      // The header and every table, size kept.
      MutateRegion(f, 0, std::min(f.size(), s.tablesEnd), bytes);
      break;
  }
}

// --- MTM -------------------------------------------------------------------------------------

constexpr size_t kMtmHeader = 66;
constexpr size_t kMtmRecord = 37;

// Tracks at 24 (16-bit), patterns at 26 plus one, samples at 30 and rows at 32. Records of 37
// bytes start at 66; then come 128 order bytes, the tracks at rows * 3 bytes each, 64 bytes of
// sequence per pattern, and a comment whose length is at 28. Two samples, 5 tracks of 64 rows, 3
// patterns and no comment put the tracks at 268, the sequence at 1228 and the comment and sample
// data at 1420.
struct MtmShape {
  size_t tracks, patterns, samples, rows;
  size_t records = kMtmHeader, orders, trackData, sequence, comment, sampleData;
  explicit MtmShape(const File& f)
      : tracks(Get16le(f, 24)), patterns(size_t{f[26]} + 1), samples(f[30]), rows(f[32]) {
    orders = records + kMtmRecord * samples;
    trackData = orders + 128;
    sequence = trackData + tracks * rows * 3;
    comment = sequence + patterns * 64;
    sampleData = comment + Get16le(f, 28);
  }
};

void RepairMtm(File& f, size_t maxSize, Rng& r) {
  if (f.size() < kMtmHeader) {
    if (maxSize < kMtmHeader) return;
    f.resize(kMtmHeader, 0);
  }
  // Thirty-one times in thirty-two the signature at 0 is set.
  if (!r.OneIn(32)) std::memcpy(f.data(), "MTM", 3);
  if (r.OneIn(16)) return;
  // Byte 33 outside 1..32 is set to a value in that range three times in four.
  if ((f[33] == 0 || f[33] > 32) && !r.OneIn(4)) f[33] = static_cast<uint8_t>(1 + r.Below(32));
  if (f[32] == 0 && !r.OneIn(4)) f[32] = 64;
  MtmShape s(f);
  // The tracks and the sequence the header counts lie inside the file.
  if (s.trackData < f.size() && s.rows != 0) {
    // A 2000-byte file with tracks at 268 and 64 rows has room for (2000 - 268) / 192 = 9 tracks.
    const size_t tracks = std::min(s.tracks, (f.size() - s.trackData) / (s.rows * 3));
    Put16le(f, 24, static_cast<uint32_t>(tracks));
    // Rebuilt because the track count moves the sequence.
    s = MtmShape(f);
  }
  if (s.sequence < f.size()) {
    const size_t patterns = std::min<size_t>(s.patterns, (f.size() - s.sequence) / 64);
    // When not even one pattern fits, byte 26 is left as it is.
    if (patterns != 0) f[26] = static_cast<uint8_t>(patterns - 1);
    s = MtmShape(f);
  }
  for (size_t i = 0; i < 128 && s.orders + i < f.size(); ++i) {
    uint8_t& o = f[s.orders + i];
    // patterns is byte 26 plus one, never 0, so the modulo never divides by zero.
    if (o >= s.patterns) o = static_cast<uint8_t>(o % s.patterns);
  }
  for (size_t e = 0; e < s.patterns * 32; ++e) {
    const size_t at = s.sequence + 2 * e;
    if (at + 2 > f.size()) break;
    // Track numbers 0..tracks are kept; larger ones wrap modulo tracks + 1.
    if (Get16le(f, at) > s.tracks) {
      Put16le(f, at, static_cast<uint32_t>(Get16le(f, at) % (s.tracks + 1)));
    }
  }
}

void MutateMtm(File& f, size_t maxSize, Rng& r, ByteMutator bytes) {
  if (f.size() < kMtmHeader) RepairMtm(f, maxSize, r);
  if (f.size() < kMtmHeader) return;
  const MtmShape s(f);
  switch (r.Below(10)) {
    case 0:
    case 1:
    case 2: {
      if (s.tracks == 0 || s.rows == 0) break;
      // A three-byte cell at a random track and row.
      const size_t at = s.trackData + (r.Below(s.tracks) * s.rows + r.Below(s.rows)) * 3;
      if (at + 3 > f.size()) break;
      if (r.OneIn(3)) {
        const uint32_t note = r.OneIn(4) ? 0 : r.Below(64);
        const uint32_t sample = r.OneIn(4) ? r.Below(64) : r.Below(s.samples + 1);
        // Note 10 with sample 0x15 gives byte 0 = 40 | 1 = 0x29; byte 1 takes 0x5 as its high
        // nibble and keeps its effect nibble.
        f[at] = static_cast<uint8_t>((note << 2) | ((sample >> 4) & 3));
        f[at + 1] = static_cast<uint8_t>(((sample & 0x0F) << 4) | (f[at + 1] & 0x0F));
      } else {
        const uint32_t effect = r.Below(16);
        f[at + 1] = static_cast<uint8_t>((f[at + 1] & 0xF0) | effect);
        f[at + 2] =
            effect == 0xE ? static_cast<uint8_t>((r.Below(16) << 4) | (Param(r) & 0x0F)) : Param(r);
      }
      break;
    }
    case 3: {
      if (s.samples == 0) break;
      // Records of 37 bytes from 66.
      const size_t rec = s.records + kMtmRecord * r.Below(s.samples);
      const uint32_t length = Get32le(f, rec + 22);
      switch (r.Below(6)) {
        case 0:
          // Lengths near the current one, bounded by twice the file, or one time in sixteen by 32
          // bits.
          Put32le(f, rec + 22, FieldValue(r, length, r.OneIn(16) ? 0xFFFFFFFF : DataBound(f)));
          break;
        case 1:
          Put32le(f, rec + 26, FieldValue(r, length, 0xFFFFFFFF));
          break;
        case 2:
          Put32le(f, rec + 30, FieldValue(r, length, 0xFFFFFFFF));
          break;
        case 3:
          Put8(f, rec + 34, r.OneIn(2) ? r.Below(16) : r.Byte());
          break;
        case 4:
          Put8(f, rec + 35, r.OneIn(3) ? r.Byte() : r.Below(65));
          break;
        default:
          Put8(f, rec + 36, r.Byte());
          break;
      }
      break;
    }
    case 4:  // header fields that do not move the sections
      switch (r.Below(5)) {
        case 0: {
          static constexpr uint8_t kRows[] = {0, 1, 32, 63, 64, 65, 255};
          f[32] = kRows[r.Below(std::size(kRows))];
          break;
        }
        case 1:
          f[33] = static_cast<uint8_t>(r.OneIn(4) ? r.Byte() : r.Below(33));
          break;
        case 2:
          f[27] = static_cast<uint8_t>(r.OneIn(3) ? r.Byte() : r.Below(128));
          break;
        case 3:
          f[34 + r.Below(32)] = static_cast<uint8_t>(r.OneIn(2) ? r.Below(16) : r.Byte());
          break;
        default: {
          const size_t at = 24 + 2 * r.Below(3);
          const uint32_t count = Get16le(f, at);
          Put16le(f, at, FieldValue(r, count, r.OneIn(16) ? 0xFFFF : count * 2 + 4));
          break;
        }
      }
      break;
    case 5: {  // the sequence and the orders
      if (r.OneIn(2)) {
        const size_t at = s.sequence + 2 * (r.Below(s.patterns) * 32 + r.Below(32));
        // Put16le drops writes past the end, so an index beyond the file changes nothing.
        Put16le(f, at, r.OneIn(4) ? r.Next() : r.Below(s.tracks + 1));
      } else {
        Put8(f, s.orders + r.Below(128), r.OneIn(4) ? r.Byte() : r.Below(s.patterns));
      }
      break;
    }
    case 6:
      // The sample count moves every later section, so the reader meets the tracks and sequence at
      // other offsets.
      f[30] = static_cast<uint8_t>(r.OneIn(2) ? r.Below(s.samples + 2) : r.Byte());
      break;
    case 7: {
      std::vector<size_t> cuts = {kMtmHeader, s.orders,  s.trackData,
                                  s.sequence, s.comment, s.sampleData};
      // Sample data lies back to back in record order, so each sample's start is the sum of the
      // earlier lengths, with cuts at and one past its middle.
      size_t data = s.sampleData;
      for (size_t i = 0; i < s.samples; ++i) {
        const uint32_t length = Get32le(f, s.records + kMtmRecord * i + 22);
        cuts.push_back(data + length / 2);
        cuts.push_back(data + length / 2 + 1);
        data += length;
      }
      CutAtBoundary(f, cuts, r);
      break;
    }
    default:
      // The track bytes only, size kept.
      MutateRegion(f, s.trackData, std::min(f.size(), s.sequence), bytes);
      break;
  }
}

void Repair(SongFormat format, File& f, size_t maxSize, Rng& r) {
  switch (format) {
    case SongFormat::Mod:
      RepairMod(f, maxSize, r);
      break;
    case SongFormat::S3m:
      RepairS3m(f, maxSize, r);
      break;
    case SongFormat::Mtm:
      RepairMtm(f, maxSize, r);
      break;
  }
}

}  // namespace

// The same repair MutateSong ends with, from a fresh Rng on the seed, then cut to maxSize.
void RepairSong(SongFormat format, std::vector<uint8_t>& song, size_t maxSize, uint32_t seed) {
  Rng r(seed);
  Repair(format, song, maxSize, r);
  if (song.size() > maxSize) song.resize(maxSize);
}

size_t MutateSong(SongFormat format, uint8_t* data, size_t size, size_t maxSize, uint32_t seed,
                  ByteMutator bytes) {
  Rng r(seed);
  File f(data, data + size);
  // One round two times in three, otherwise one to four.
  const uint32_t rounds = r.OneIn(3) ? 1 + r.Below(4) : 1;
  for (uint32_t k = 0; k < rounds; ++k) {
    // When a byte mutator is given, one round in four uses it on the whole file in place of a
    // format edit.
    if (bytes != nullptr && r.OneIn(4)) {
      MutateWhole(f, maxSize, bytes);
      continue;
    }
    switch (format) {
      case SongFormat::Mod:
        MutateMod(f, maxSize, r, bytes);
        break;
      case SongFormat::S3m:
        MutateS3m(f, maxSize, r, bytes);
        break;
      case SongFormat::Mtm:
        MutateMtm(f, maxSize, r, bytes);
        break;
    }
  }
  // Repair runs after every mutation, so a format edit or a whole-file mutation that broke the
  // tables usually leaves in a shape the reader accepts; one time in sixteen the repair stops
  // early.
  Repair(format, f, maxSize, r);
  if (f.size() > maxSize) f.resize(maxSize);
  // f holds at most maxSize bytes, and libFuzzer's contract gives data room for maxSize.
  if (!f.empty()) std::memcpy(data, f.data(), f.size());
  return f.size();
}

}  // namespace corvina::fuzz
