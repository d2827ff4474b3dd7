// A module file open for binary reading, with the read semantics the readers rely on:
// reads advance the file position by what arrived, short reads are reported, never hidden.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace corvina {

class SongFile {
 public:
  SongFile() = default;
  ~SongFile() { Close(); }
  SongFile(const SongFile&) = delete;
  SongFile& operator=(const SongFile&) = delete;

  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

  // Reads up to `count` items of `itemSize` bytes; returns the number of whole items read.
  // The file position moves on by every byte that arrived, whole items or not.
  size_t ReadItems(void* dest, size_t itemSize, size_t count);
  // Reads up to `n` bytes; returns how many arrived.
  size_t Read(void* dest, size_t n) { return ReadItems(dest, 1, n); }
  // Moves to an absolute offset; false when the file cannot be positioned there.
  bool Seek(uint64_t offset);
  uint64_t Tell() const;
  // Total size of the file in bytes.
  uint64_t Size() const { return size_; }
  // Bytes between the current position and the end of the file.
  uint64_t Remaining() const;

 private:
  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;
};

// Opens Song.SongFileName; when that fails, shows "Cannot open input file." with the file
// name and tries again for as long as the user answers Retry. False after Cancel.
bool OpenSongFile(SongFile& file);

}  // namespace corvina
