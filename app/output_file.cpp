#include "app/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace corvina::cli {
namespace {

// The path the signal handler removes; a fixed array, because a handler may not allocate.
char signalTempPath[4096];

extern "C" void RemoveTempAndExit(int sig) {
  if (signalTempPath[0] != '\0') unlink(signalTempPath);
  _exit(128 + sig);
}

std::string ErrnoText() {
  return std::strerror(errno);
}

// Writes all of `size` bytes, at `offset` when it is not negative.
bool WriteAll(int fd, const uint8_t* data, size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = offset < 0 ? write(fd, data, size) : pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    if (offset >= 0) offset += n;
  }
  return true;
}

// An output written in place can take back bytes it wrote when it can be positioned and does
// not append whatever the position says.
// Returns where writing starts there, or -1.
off_t RewritableFrom(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_APPEND) != 0) return -1;
  return lseek(fd, 0, SEEK_CUR);
}

}  // namespace

OutputFile::~OutputFile() {
  Abort();
}

bool OutputFile::Fail(std::string* error, const std::string& what) {
  *error = what;
  Abort();
  return false;
}

bool OutputFile::Open(const std::string& path, std::string* error) {
  Abort();
  size_ = 0;
  if (path == "-") {
    name_ = "standard output";
    fd_ = STDOUT_FILENO;
    ownsFd_ = false;
    inPlace_ = true;
    start_ = RewritableFrom(fd_);
    rewritable_ = start_ >= 0;
    return true;
  }
  name_ = path;
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return Fail(error, path + " is a folder");
  if (exists && !S_ISREG(st.st_mode)) {
    // A FIFO or a device: opened as it is, never created, truncated or replaced.
    fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) return Fail(error, "cannot open " + path + ": " + ErrnoText());
    ownsFd_ = true;
    inPlace_ = true;
    start_ = RewritableFrom(fd_);
    rewritable_ = start_ >= 0;
    return true;
  }

  // A regular file or a new one. Through a link, the file it names is the one replaced.
  target_ = path;
  std::error_code ec;
  if (exists && std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
    const auto resolved = std::filesystem::canonical(path, ec);
    if (!ec) target_ = resolved.string();
  }
  static std::atomic<unsigned> counter{0};
  tempPath_ = target_ + ".part-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  fd_ = open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    const std::string why = ErrnoText();
    tempPath_.clear();
    return Fail(error, "cannot create " + target_ + ": " + why);
  }
  ownsFd_ = true;
  inPlace_ = false;
  rewritable_ = true;
  start_ = 0;
  // The new file keeps the permissions of the one it replaces.
  if (exists && fchmod(fd_, st.st_mode & 07777) != 0) {
    return Fail(error, "cannot set the mode of " + tempPath_ + ": " + ErrnoText());
  }
  return true;
}

bool OutputFile::Write(const void* data, size_t size, std::string* error) {
  if (fd_ < 0) return false;
  if (!WriteAll(fd_, static_cast<const uint8_t*>(data), size, -1)) {
    *error = "cannot write " + name_ + ": " + ErrnoText();
    return false;
  }
  size_ += size;
  return true;
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t size, std::string* error) {
  if (fd_ < 0 || !rewritable_ || offset + size > size_) return false;
  if (!WriteAll(fd_, static_cast<const uint8_t*>(data), size,
                start_ + static_cast<off_t>(offset))) {
    *error = "cannot write " + name_ + ": " + ErrnoText();
    return false;
  }
  return true;
}

bool OutputFile::Commit(std::string* error) {
  if (fd_ < 0) return false;
  const int fd = fd_;
  fd_ = -1;
  if (ownsFd_ && close(fd) != 0) {
    const std::string why = ErrnoText();
    return Fail(error, "cannot write " + name_ + ": " + why);
  }
  if (!tempPath_.empty()) {
    if (std::rename(tempPath_.c_str(), target_.c_str()) != 0) {
      const std::string why = ErrnoText();
      return Fail(error, "cannot rename " + tempPath_ + " to " + target_ + ": " + why);
    }
    tempPath_.clear();
  }
  return true;
}

void OutputFile::Abort() {
  if (fd_ >= 0 && ownsFd_) close(fd_);
  fd_ = -1;
  if (!tempPath_.empty()) {
    unlink(tempPath_.c_str());
    tempPath_.clear();
  }
}

void RemoveOnSignal(const std::string& tempPath) {
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  if (tempPath.empty() || tempPath.size() >= sizeof signalTempPath) {
    for (int s : signals) std::signal(s, SIG_DFL);
    signalTempPath[0] = '\0';
    return;
  }
  std::memcpy(signalTempPath, tempPath.c_str(), tempPath.size() + 1);
  struct sigaction action {};
  action.sa_handler = RemoveTempAndExit;
  sigemptyset(&action.sa_mask);
  for (int s : signals) sigaction(s, &action, nullptr);
}

}  // namespace corvina::cli
