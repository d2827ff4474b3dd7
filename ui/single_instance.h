// One Corvina window per user: the first `corvina` listens on a local socket in the user's
// runtime folder ($XDG_RUNTIME_DIR); a later launch hands its files to it and ends.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace corvina {

class SingleInstance {
 public:
  // Uses the runtime folder Qt finds for this user ($XDG_RUNTIME_DIR, else a private folder).
  SingleInstance();
  // For tests: the socket and its lock file live in `folder`.
  explicit SingleInstance(const QString& folder);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when no other Corvina of this user runs: this process takes the lock and may Listen.
  bool TakeLock();
  // A later launch: hands `paths` (absolute; none to only raise the window) to the first one.
  // False when it cannot be reached within `timeoutMs`.
  bool HandOver(const QStringList& paths, int timeoutMs = 5000) const;
  // The first launch: from now on `open` gets the paths of every later launch (on the thread
  // that runs the event loop). False when the socket cannot be made.
  bool Listen(std::function<void(QStringList)> open);

  QString SocketPath() const { return folder_ + QStringLiteral("/corvina.socket"); }

 private:
  QString folder_;
  std::unique_ptr<QLockFile> lock_;
  std::unique_ptr<QLocalServer> server_;
};

// The files named on a command line (program name excluded), as absolute paths; file:// URLs
// become local paths.
QStringList CommandLineFiles(const QStringList& arguments);

}  // namespace corvina
