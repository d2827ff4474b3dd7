/*
 * Reads a song's bytes either through a stdio stream or from a span in memory, keeping one
 * position and one size behind the same Read, Seek and Tell calls. Open accepts only regular files
 * and records their size once, which Remaining then measures against. ReadSection sizes its block
 * from Remaining before reading. OpenSongFile and AskRetryAfterReadError show the Retry/Cancel
 * boxes through the reader's front end.
 */
#include "loader/song_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "core/message_box.h"
#include "loader/song.h"
#include "res/corvina.h"

namespace corvina {

bool SongFile::Open(const std::string& path) {
  // Closing first lets a reused SongFile drop any earlier stream or memory.
  Close();
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) return false;
  struct stat st {};
  if (fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) {
    // Directories and devices open but cannot be read as songs.
    Close();
    return false;
  }
  size_ = static_cast<uint64_t>(st.st_size);
  return true;
}

void SongFile::OpenMemory(std::span<const uint8_t> bytes) {
  Close();
  memory_ = bytes;
  memoryPosition_ = 0;
  inMemory_ = true;
  size_ = bytes.size();
}

void SongFile::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  memory_ = {};
  memoryPosition_ = 0;
  inMemory_ = false;
  size_ = 0;
}

size_t SongFile::ReadItems(void* dest, size_t itemSize, size_t count) {
  // A zero size returns 0 without moving, which also keeps n / itemSize from dividing by zero.
  if (itemSize == 0 || count == 0) return 0;
  if (inMemory_) {
    // As fread does: every byte that is there arrives, whole items are counted.
    const uint64_t wanted = uint64_t{itemSize} * count;
    // With 10 items of 4 bytes wanted and 22 bytes left, 22 bytes are copied, the position moves
    // 22 and 5 items are reported.
    const auto n = static_cast<size_t>(std::min(wanted, Remaining()));
    if (n != 0) std::memcpy(dest, memory_.data() + memoryPosition_, n);
    memoryPosition_ += n;
    return n / itemSize;
  }
  if (file_ == nullptr) return 0;
  return std::fread(dest, itemSize, count, file_);
}

bool SongFile::Seek(uint64_t offset) {
  if (inMemory_) {
    // A position past the end is allowed, as in a file: reads there give nothing.
    memoryPosition_ = offset;
    return true;
  }
  // fseeko takes a signed off_t, so larger offsets are refused.
  if (file_ == nullptr || offset > static_cast<uint64_t>(INT64_MAX)) return false;
  return fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
}

uint64_t SongFile::Tell() const {
  if (inMemory_) return memoryPosition_;
  if (file_ == nullptr) return 0;
  const off_t pos = ftello(file_);
  // A failing ftello reads as position 0.
  return pos < 0 ? 0 : static_cast<uint64_t>(pos);
}

uint64_t SongFile::Remaining() const {
  const uint64_t pos = Tell();
  return pos < size_ ? size_ - pos : 0;
}

std::vector<uint8_t> ReadSection(SongFile& file, uint64_t n) {
  // Capping at Remaining keeps a huge length from a damaged header from allocating: n of a billion
  // with 500 bytes left gives a 500-byte block.
  std::vector<uint8_t> block(static_cast<size_t>(std::min<uint64_t>(n, file.Remaining())));
  block.resize(file.Read(block.data(), block.size()));
  return block;
}

bool OpenSongFile(SongReader& reader) {
  // Calling Open here would Close and drop the memory span.
  if (reader.file.InMemory()) return true;
  // Repeats until the file opens or the box is answered with anything but Retry.
  for (;;) {
    if (reader.file.Open(reader.song.SongFileName)) return true;
    const uint32_t answer =
        ShowMessageOn(reader.messages, res::IDM_CANNOT_OPEN, reader.song.SongFileName,
                      MB_RETRYCANCEL | MB_ERROR, true);
    if (answer != MBID_RETRY) return false;
  }
}

bool AskRetryAfterReadError(SongReader& reader) {
  return ShowMessageOn(reader.messages, res::IDM_READ_ERROR, reader.song.SongFileName,
                       MB_RETRYCANCEL | MB_ERROR, true) == MBID_RETRY;
}

}  // namespace corvina
