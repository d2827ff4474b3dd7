/*
 * Writes PCM WAVE files so that the real name only ever holds a complete file. Open creates a
 * temporary file beside the target and writes a header with a zero data size. Append adds PCM
 * bytes and counts them. Commit seeks back, rewrites the header with the counted size, closes the
 * file and renames it over the target. Abort, also run by the destructor, closes and deletes the
 * temporary file. RemoveOnSignal lets an interrupt, termination or hang-up delete that file too.
 */
#include "app/wav_file.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace corvina::cli {
namespace {

// The RIFF size field holds 36 + dataBytes, so the largest data size is 0xFFFFFFFF - 36.
constexpr uint64_t MAX_DATA_BYTES = 0xFFFFFFFFull - 36;  // the RIFF size field must hold it

// Stores the value little-endian, low byte first, as RIFF requires.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// The path the signal handler removes; a fixed array, because a handler may not allocate.
char signalTempPath[4096];

// Only unlink and _exit are called here, because both may be called from a signal handler.
extern "C" void RemoveTempAndExit(int sig) {
  if (signalTempPath[0] != '\0') unlink(signalTempPath);
  _exit(128 + sig);
}

}  // namespace

void MakeWavHeader(uint8_t header[44], uint32_t rate, uint16_t channels, uint16_t bits,
                   uint32_t dataBytes) {
  // Bytes per sample frame: stereo 16-bit gives 2 * 2 = 4.
  const uint32_t blockAlign = uint32_t{channels} * (bits / 8u);
  std::memcpy(header, "RIFF", 4);
  Put32(header + 4, 36 + dataBytes);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  Put32(header + 16, 16);
  Put16(header + 20, 1);  // PCM
  Put16(header + 22, channels);
  Put32(header + 24, rate);
  // Bytes per second: at 44100 Hz with 4-byte frames this is 176400.
  Put32(header + 28, rate * blockAlign);
  Put16(header + 32, blockAlign);
  Put16(header + 34, bits);
  std::memcpy(header + 36, "data", 4);
  Put32(header + 40, dataBytes);
}

WavFile::~WavFile() {
  Abort();
}

bool WavFile::Open(const std::string& path, uint32_t rate, uint16_t channels, uint16_t bits,
                   std::string* error) {
  Abort();
  path_ = path;
  // Appending the process id gives names like "song.wav.part-1234", so two processes writing the
  // same target use different files.
  tempPath_ = path + ".part-" + std::to_string(getpid());
  file_ = std::fopen(tempPath_.c_str(), "wb");
  if (file_ == nullptr) {
    *error = "cannot create " + tempPath_ + ": " + std::strerror(errno);
    tempPath_.clear();
    return false;
  }
  uint8_t header[44];
  // A data size of 0 is a placeholder until Commit knows the real size.
  MakeWavHeader(header, rate, channels, bits, 0);
  dataBytes_ = 0;
  if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) {
    *error = "cannot write " + tempPath_ + ": " + std::strerror(errno);
    Abort();
    return false;
  }
  rate_ = rate;
  channels_ = channels;
  bits_ = bits;
  return true;
}

bool WavFile::Append(const uint8_t* data, size_t size, std::string* error) {
  if (file_ == nullptr) return false;
  // The check runs before writing, so a chunk that would pass the limit is not written at all.
  if (dataBytes_ + size > MAX_DATA_BYTES) {
    *error = "the song is too long for a WAV file at this rate";
    return false;
  }
  if (std::fwrite(data, 1, size, file_) != size) {
    *error = "cannot write " + tempPath_ + ": " + std::strerror(errno);
    return false;
  }
  dataBytes_ += size;
  return true;
}

bool WavFile::Commit(std::string* error) {
  if (file_ == nullptr) return false;
  uint8_t header[44];
  // The cast cannot lose bits, because Append keeps dataBytes_ at or below MAX_DATA_BYTES.
  MakeWavHeader(header, rate_, channels_, bits_, static_cast<uint32_t>(dataBytes_));
  const bool written = std::fseek(file_, 0, SEEK_SET) == 0 &&
                       std::fwrite(header, 1, sizeof header, file_) == sizeof header;
  // fclose flushes buffered data, so a failed close can also mean failed writes.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!written || !closed) {
    *error = "cannot write " + tempPath_ + ": " + std::strerror(errno);
    Abort();
    return false;
  }
  // The rename comes last, so the target path only ever holds a file with its final header.
  if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
    *error = "cannot rename " + tempPath_ + " to " + path_ + ": " + std::strerror(errno);
    Abort();
    return false;
  }
  tempPath_.clear();
  return true;
}

void WavFile::Abort() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!tempPath_.empty()) {
    std::remove(tempPath_.c_str());
    tempPath_.clear();
  }
}

void RemoveOnSignal(const std::string& tempPath) {
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  // An empty path, or one too long for the buffer with its terminator, restores the default
  // handlers.
  if (tempPath.empty() || tempPath.size() >= sizeof signalTempPath) {
    for (int s : signals) std::signal(s, SIG_DFL);
    signalTempPath[0] = '\0';
    return;
  }
  // The copy includes the terminating NUL, which the handler relies on.
  std::memcpy(signalTempPath, tempPath.c_str(), tempPath.size() + 1);
  struct sigaction action {};
  action.sa_handler = RemoveTempAndExit;
  sigemptyset(&action.sa_mask);
  for (int s : signals) sigaction(s, &action, nullptr);
}

}  // namespace corvina::cli
