// Writing a RIFF WAVE file so that no half file ever stands under its real name: the data
// goes to a temporary file beside it, which is renamed only once the header is complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace corvina::cli {

class WavFile {
 public:
  WavFile() = default;
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;
  ~WavFile();  // removes the temporary file unless Commit() succeeded

  // Creates the temporary file for `path` and writes a placeholder header for PCM with
  // `channels` channels of `bits` (8: unsigned, 16: signed little-endian) at `rate`.
  // False, with `error` set, when the file cannot be created.
  bool Open(const std::string& path, uint32_t rate, uint16_t channels, uint16_t bits,
            std::string* error);
  // Appends PCM bytes. False when they cannot be written or the data would pass the 4 GiB
  // a WAVE file can describe.
  bool Append(const uint8_t* data, size_t size, std::string* error);
  // Completes the header, closes the file and gives it its real name.
  bool Commit(std::string* error);
  // Closes and removes the temporary file.
  void Abort();

  uint64_t DataBytes() const { return dataBytes_; }
  const std::string& TempPath() const { return tempPath_; }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  std::string tempPath_;
  uint64_t dataBytes_ = 0;
  uint32_t rate_ = 0;
  uint16_t channels_ = 0;
  uint16_t bits_ = 0;
};

// The 44-byte header of a PCM WAVE file holding `dataBytes` bytes.
void MakeWavHeader(uint8_t header[44], uint32_t rate, uint16_t channels, uint16_t bits,
                   uint32_t dataBytes);

// While installed, an interrupt or termination signal removes the file at `tempPath` and
// ends the process with status 128 + signal. Pass "" to uninstall.
void RemoveOnSignal(const std::string& tempPath);

}  // namespace corvina::cli
