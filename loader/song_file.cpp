#include "loader/song_file.h"

#include <sys/stat.h>

#include "core/message_box.h"
#include "loader/song.h"
#include "res/corvina.h"

namespace corvina {

bool SongFile::Open(const std::string& path) {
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

void SongFile::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  size_ = 0;
}

size_t SongFile::ReadItems(void* dest, size_t itemSize, size_t count) {
  if (file_ == nullptr || itemSize == 0 || count == 0) return 0;
  return std::fread(dest, itemSize, count, file_);
}

bool SongFile::Seek(uint64_t offset) {
  if (file_ == nullptr || offset > static_cast<uint64_t>(INT64_MAX)) return false;
  return fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
}

uint64_t SongFile::Tell() const {
  if (file_ == nullptr) return 0;
  const off_t pos = ftello(file_);
  return pos < 0 ? 0 : static_cast<uint64_t>(pos);
}

uint64_t SongFile::Remaining() const {
  const uint64_t pos = Tell();
  return pos < size_ ? size_ - pos : 0;
}

bool OpenSongFile(SongFile& file) {
  for (;;) {
    if (file.Open(Song.SongFileName)) return true;
    const uint32_t answer =
        ShowMessage(res::IDM_CANNOT_OPEN, Song.SongFileName, MB_RETRYCANCEL | MB_ERROR, true);
    if (answer != MBID_RETRY) return false;
  }
}

}  // namespace corvina
