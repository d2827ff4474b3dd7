/*
 * Offers the main window on D-Bus as an MPRIS media player. Mpris creates its two adaptors as
 * children, MprisRoot for the root interface and MprisPlayer for the player interface, then
 * registers itself at MPRIS_PATH under MPRIS_SERVICE. Every second it rebuilds its announced
 * properties from the player's shared state and sends PropertiesChanged for those that differ.
 * Calls arriving over the bus go straight to MainWindow methods, which keep their own closing
 * checks.
 */
#include "ui/mpris.h"

#include <QDBusMessage>
#include <QFile>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/playback.h"
#include "player/player.h"
#include "res/corvina.h"
#include "res/tables.h"
#include "ui/main_window.h"

namespace corvina {

namespace {

constexpr int kPollMs = 1000;
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

}  // namespace

Mpris::Mpris(MainWindow& window, QDBusConnection connection)
    : window_(window), connection_(std::move(connection)) {
  // The adaptors are children of this object, and registerObject exports their interfaces with it.
  new MprisRoot(*this);
  new MprisPlayer(*this);
  // Seeded before the first poll, so the first Refresh sends only what changed since construction.
  announced_ = Announced();
  // Registration needs a connection, the object and the service, in that order, with each step
  // skipped if an earlier one failed. While unregistered, Refresh keeps tracking changes but sends
  // nothing, and the destructor unregisters nothing.
  registered_ = connection_.isConnected() &&
                connection_.registerObject(QString::fromLatin1(MPRIS_PATH), this) &&
                connection_.registerService(QString::fromLatin1(MPRIS_SERVICE));
  connect(&poll_, &QTimer::timeout, this, &Mpris::Refresh);
  poll_.start(kPollMs);
}

Mpris::~Mpris() {
  if (registered_) {
    connection_.unregisterService(QString::fromLatin1(MPRIS_SERVICE));
    connection_.unregisterObject(QString::fromLatin1(MPRIS_PATH));
  }
}

QString Mpris::PlaybackStatus() const {
  if (!PlayerThreadRunning()) return QStringLiteral("Stopped");
  return PlaybackPaused() ? QStringLiteral("Paused") : QStringLiteral("Playing");
}

QVariantMap Mpris::Metadata() const {
  const QString file = QFile::decodeName(QByteArray::fromStdString(CurrentFileNameText()));
  QVariantMap map;
  if (file.isEmpty()) {
    trackFile_.clear();
    // NoTrack is the MPRIS object path for "no current track". Clearing trackFile_ here is what
    // gives a replayed file a fresh id.
    map.insert(QStringLiteral("mpris:trackid"),
               QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(kNoTrack))));
    return map;
  }
  // A new id for each song started, also when the same file comes again (the file name is
  // empty between two songs, and every song's start and end is looked at here).
  if (file != trackFile_) {
    trackFile_ = file;
    ++trackNumber_;
  }
  map.insert(QStringLiteral("mpris:trackid"),
             QVariant::fromValue(
                 QDBusObjectPath(QStringLiteral("/org/corvina/track/%1").arg(trackNumber_))));
  QString title = QString::fromStdString(SongTitleText()).trimmed();
  // Without a song title, the file name is used: "/mods/song.mod" gives "song.mod".
  if (title.isEmpty()) title = QUrl::fromLocalFile(file).fileName();
  map.insert(QStringLiteral("xesam:title"), title);
  map.insert(QStringLiteral("xesam:url"), QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded));
  // The length is included only once it has been predicted, in microseconds as MPRIS expects.
  if (const std::optional<uint64_t> total = SongTotalMicroseconds()) {
    map.insert(QStringLiteral("mpris:length"), static_cast<qlonglong>(*total));
  }
  return map;
}

double Mpris::Volume() const {
  // Maps 0..100 onto 0.0..1.0; for example, 75 gives 0.75.
  return Playback.OutputVolume / 100.0;
}

bool Mpris::CanPlay() const {
  return PlayLists.PlayListCount != 0;
}

QVariantMap Mpris::Announced() const {
  return {{QStringLiteral("PlaybackStatus"), PlaybackStatus()},
          {QStringLiteral("Metadata"), Metadata()},
          {QStringLiteral("Volume"), Volume()},
          {QStringLiteral("CanPlay"), CanPlay()},
          {QStringLiteral("CanGoNext"), CanPlay()},
          {QStringLiteral("CanGoPrevious"), CanPlay()}};
}

void Mpris::Refresh() {
  const QVariantMap now = Announced();
  QVariantMap changed;
  for (auto it = now.begin(); it != now.end(); ++it) {
    // A key missing from announced_ gives an invalid QVariant, so every new key counts as changed.
    if (announced_.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
  }
  announced_ = now;
  if (changed.isEmpty() || !registered_) return;
  QDBusMessage signal = QDBusMessage::createSignal(
      QString::fromLatin1(MPRIS_PATH), QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("PropertiesChanged"));
  // The arguments are the interface, its changed properties and an empty list of invalidated ones.
  signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
  connection_.send(signal);
}

MprisRoot::MprisRoot(Mpris& mpris) : QDBusAbstractAdaptor(&mpris), mpris_(mpris) {}

QString MprisRoot::Identity() const {
  return QString::fromStdString(res::LoadString(res::IDS_APP_NAME).value_or("Corvina"));
}

void MprisRoot::Raise() {
  // An empty list only raises the window.
  mpris_.Window().OpenFiles({});
}

void MprisRoot::Quit() {
  // The close event runs the window's full Shutdown.
  mpris_.Window().close();
}

MprisPlayer::MprisPlayer(Mpris& mpris) : QDBusAbstractAdaptor(&mpris), mpris_(mpris) {}

void MprisPlayer::SetVolume(double volume) {
  if (!std::isfinite(volume)) return;
  // Non-finite values are ignored; others are clamped, then rounded: 0.456 gives 46, 1.7 gives
  // 100.
  mpris_.Window().SetVolume(static_cast<uint32_t>(std::lround(std::clamp(volume, 0.0, 1.0) * 100)));
}

qlonglong MprisPlayer::Position() const {
  if (!PlayerThreadRunning()) return 0;
  // Whole seconds only, so the position moves in steps of 1,000,000 µs.
  return qlonglong{ElapsedSeconds()} * 1000000;
}

bool MprisPlayer::CanSkip() const {
  return mpris_.CanPlay();
}

void MprisPlayer::Next() {
  mpris_.Window().Next();
}
void MprisPlayer::Previous() {
  mpris_.Window().Previous();
}
void MprisPlayer::Pause() {
  mpris_.Window().Pause();
}
void MprisPlayer::PlayPause() {
  mpris_.Window().PlayPause();
}
void MprisPlayer::Stop() {
  mpris_.Window().Stop();
}
void MprisPlayer::Play() {
  mpris_.Window().PlayOrResume();
}

// Songs are not seekable: the calls are accepted and change nothing, as CanSeek says.
void MprisPlayer::Seek(qlonglong) {}
void MprisPlayer::SetPosition(const QDBusObjectPath&, qlonglong) {}

void MprisPlayer::OpenUri(const QString& uri) {
  const QUrl url(uri);
  if (!url.isLocalFile()) return;
  // A local file becomes the whole play list and plays; other URIs are ignored.
  mpris_.Window().OpenFiles({QFile::encodeName(url.toLocalFile()).toStdString()});
}

}  // namespace corvina
