// Where a reader takes a song's bytes from: a module file open for binary reading, or bytes
// already in memory. Reads advance the position by what arrived; short reads are reported,
// never hidden.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace corvina {

class MessageFrontEnd;
struct LoadedSong;
struct LoadOptions;

class SongFile {
 public:
  SongFile() = default;
  ~SongFile() { Close(); }
  SongFile(const SongFile&) = delete;
  SongFile& operator=(const SongFile&) = delete;

  // Opens a regular file; false when it cannot be opened (directories and devices included).
  bool Open(const std::string& path);
  // Reads from `bytes`, which must outlive the reading.
  void OpenMemory(std::span<const uint8_t> bytes);
  void Close();
  bool IsOpen() const { return file_ != nullptr || inMemory_; }
  bool InMemory() const { return inMemory_; }

  // Reads up to `count` items of `itemSize` bytes; returns the number of whole items read.
  // The position moves on by every byte that arrived, whole items or not.
  size_t ReadItems(void* dest, size_t itemSize, size_t count);
  // Reads up to `n` bytes; returns how many arrived.
  size_t Read(void* dest, size_t n) { return ReadItems(dest, 1, n); }
  // Moves to an absolute offset; false when the position cannot be set there.
  bool Seek(uint64_t offset);
  uint64_t Tell() const;
  // Total size in bytes.
  uint64_t Size() const { return size_; }
  // Bytes between the position and the end.
  uint64_t Remaining() const;

 private:
  std::FILE* file_ = nullptr;
  std::span<const uint8_t> memory_;
  uint64_t memoryPosition_ = 0;
  bool inMemory_ = false;
  uint64_t size_ = 0;
};

// Reads up to `n` bytes from the position into a block sized to what arrived. Never
// allocates more than the file still holds, whatever `n` says.
std::vector<uint8_t> ReadSection(SongFile& file, uint64_t n);

// What a reader works with: the song it fills, the bytes it reads them from, and the front
// end its Retry/Cancel boxes go to.
struct SongReader {
  LoadedSong& song;
  SongFile& file;
  MessageFrontEnd& messages;
  const LoadOptions& options;
};

// Opens the song's file (SongFileName); when that fails, shows "Cannot open input file." with
// the file name and tries again for as long as the answer is Retry. False after Cancel. Bytes
// in memory are open already.
bool OpenSongFile(SongReader& reader);

// Reads the `size` bytes of a header into `header` (resized to `size`, zeroed before each
// try) until `accept(whole)` takes the read, where `whole` says all `size` bytes arrived.
// Otherwise shows "Error reading file." with the file name: Retry reads on from where the
// file now stands. False after Cancel.
template <class Accept>
bool ReadHeaderWithRetry(SongReader& reader, std::vector<uint8_t>& header, size_t size,
                         Accept accept);

// The box of a failed header read; true when the answer is Retry.
bool AskRetryAfterReadError(SongReader& reader);

template <class Accept>
bool ReadHeaderWithRetry(SongReader& reader, std::vector<uint8_t>& header, size_t size,
                         Accept accept) {
  for (;;) {
    header.assign(size, 0);
    const bool whole = reader.file.Read(header.data(), size) == size;
    if (accept(whole)) return true;
    if (!AskRetryAfterReadError(reader)) return false;
  }
}

}  // namespace corvina
