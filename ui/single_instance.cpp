#include "ui/single_instance.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <memory>

namespace corvina {

namespace {

// Paths travel as the file system's bytes, each ended by a zero byte; the sender closes the
// connection after the last one.
QByteArray EncodePaths(const QStringList& paths) {
  QByteArray bytes;
  for (const QString& path : paths) {
    bytes += QFile::encodeName(path);
    bytes += '\0';
  }
  return bytes;
}

QStringList DecodePaths(const QByteArray& bytes) {
  QStringList paths;
  for (const QByteArray& part : bytes.split('\0')) {
    if (!part.isEmpty()) paths << QFile::decodeName(part);
  }
  return paths;
}

}  // namespace

SingleInstance::SingleInstance()
    : SingleInstance(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)) {}

SingleInstance::SingleInstance(const QString& folder) : folder_(folder) {
  QDir().mkpath(folder_);
}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
}

bool SingleInstance::TakeLock() {
  lock_ = std::make_unique<QLockFile>(folder_ + QStringLiteral("/corvina.lock"));
  // A lock left by a Corvina that crashed is taken over (QLockFile checks its process).
  return lock_->tryLock(0);
}

bool SingleInstance::HandOver(const QStringList& paths, int timeoutMs) const {
  // The first launch may still be starting: it holds the lock before it listens.
  QLocalSocket socket;
  QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    socket.connectToServer(SocketPath());
    if (socket.waitForConnected(100)) break;
    if (deadline.hasExpired()) return false;
    QThread::msleep(50);
  }
  socket.write(EncodePaths(paths));
  if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return false;
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) {
    socket.waitForDisconnected(static_cast<int>(deadline.remainingTime()));
  }
  return true;
}

bool SingleInstance::Listen(std::function<void(QStringList)> open) {
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(SocketPath());  // left by a Corvina that crashed: we hold the lock
  if (!server_->listen(SocketPath())) return false;
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this, open] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      auto received = std::make_shared<QByteArray>();
      QObject::connect(socket, &QLocalSocket::readyRead, socket,
                       [socket, received] { *received += socket->readAll(); });
      QObject::connect(socket, &QLocalSocket::disconnected, socket, [socket, received, open] {
        *received += socket->readAll();
        socket->deleteLater();
        open(DecodePaths(*received));
      });
    }
  });
  return true;
}

QStringList CommandLineFiles(const QStringList& arguments) {
  QStringList files;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    const QUrl url(argument);
    const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
    files << QFileInfo(path).absoluteFilePath();
  }
  return files;
}

}  // namespace corvina
