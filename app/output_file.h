// Where corvina-cli writes a rendering. A regular file, new or existing, is written as a
// temporary file in its folder that takes the real name only once it is complete, so no half
// file ever stands under that name. Anything else - "-" for standard output, a FIFO, a device
// such as /dev/null - is written in place, from start to end, and is never renamed over or
// removed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvina::cli {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // Abort() unless committed

  // Opens `path` ("-": standard output). A symbolic link to a regular file is followed: the
  // file it names is replaced, the link stays. False, with `error` set, when it cannot be
  // opened or created.
  bool Open(const std::string& path, std::string* error);

  // True when the output is written in place: it is appended to, never replaced.
  bool InPlace() const { return inPlace_; }
  // True when bytes already written can be written again (a regular file, or an output written
  // in place that can be positioned: a file standard output names, /dev/null); false for
  // pipes, FIFOs, terminals and outputs opened for appending.
  bool Rewritable() const { return rewritable_; }

  // Appends `size` bytes.
  bool Write(const void* data, size_t size, std::string* error);
  // Overwrites bytes already written, at `offset`; only for rewritable outputs.
  bool WriteAt(uint64_t offset, const void* data, size_t size, std::string* error);
  uint64_t Size() const { return size_; }

  // Closes the output; a temporary file takes its real name (keeping the mode of the file it
  // replaces).
  bool Commit(std::string* error);
  // Closes the output; a temporary file is removed, an output written in place is left as it is.
  void Abort();

  // The name for messages: the path, or "standard output".
  const std::string& Name() const { return name_; }
  // The temporary file being written, or "" when there is none.
  const std::string& TempPath() const { return tempPath_; }

 private:
  bool Fail(std::string* error, const std::string& what);

  int fd_ = -1;
  bool ownsFd_ = false;
  bool inPlace_ = false;
  bool rewritable_ = false;
  off_t start_ = 0;  // where the output's first byte went
  uint64_t size_ = 0;
  std::string name_;
  std::string target_;    // the file a temporary file is renamed to
  std::string tempPath_;  // empty when writing in place
};

// While installed, an interrupt, termination or hang-up signal removes the file at `tempPath`
// and ends the process with status 128 + signal. Pass "" to uninstall.
void RemoveOnSignal(const std::string& tempPath);

}  // namespace corvina::cli
