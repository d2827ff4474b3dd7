// MPRIS 2 on the session bus (org.mpris.MediaPlayer2.corvina): desktop media keys, panels and
// applets see what plays and control the window through it.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <cstdint>

namespace corvina {

class MainWindow;

inline constexpr const char* MPRIS_SERVICE = "org.mpris.MediaPlayer2.corvina";
inline constexpr const char* MPRIS_PATH = "/org/mpris/MediaPlayer2";

// The object at /org/mpris/MediaPlayer2 with its two interfaces. It lives on the GUI thread.
class Mpris : public QObject {
  Q_OBJECT

 public:
  // Exports the object and takes the service name on `connection` (the session bus unless a
  // test gives another); Registered() tells whether that worked.
  explicit Mpris(MainWindow& window, QDBusConnection connection = QDBusConnection::sessionBus());
  ~Mpris() override;
  bool Registered() const { return registered_; }

  // Signals PropertiesChanged for every announced property whose value has changed since the
  // last call. The window calls it on each change; a timer catches the rest (a player that
  // ended by itself).
  void Refresh();

  MainWindow& Window() { return window_; }
  QString PlaybackStatus() const;
  QVariantMap Metadata() const;
  double Volume() const;
  bool CanPlay() const;

 private:
  QVariantMap Announced() const;

  MainWindow& window_;
  QDBusConnection connection_;
  bool registered_ = false;
  QVariantMap announced_;
  QTimer poll_;
  // The file the current track id belongs to, and the id's number.
  mutable QString trackFile_;
  mutable uint32_t trackNumber_ = 0;
};

// org.mpris.MediaPlayer2: the application.
class MprisRoot : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ CanQuit)
  Q_PROPERTY(bool CanRaise READ CanRaise)
  Q_PROPERTY(bool HasTrackList READ HasTrackList)
  Q_PROPERTY(QString Identity READ Identity)
  Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

 public:
  explicit MprisRoot(Mpris& mpris);
  bool CanQuit() const { return true; }
  bool CanRaise() const { return true; }
  bool HasTrackList() const { return false; }
  QString Identity() const;
  QString DesktopEntry() const { return QStringLiteral("corvina"); }
  QStringList SupportedUriSchemes() const { return {QStringLiteral("file")}; }
  QStringList SupportedMimeTypes() const {
    return {QStringLiteral("audio/x-mod"), QStringLiteral("audio/x-s3m")};
  }

 public slots:
  void Raise();
  void Quit();

 private:
  Mpris& mpris_;
};

// org.mpris.MediaPlayer2.Player: playback.
class MprisPlayer : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
  Q_PROPERTY(double Rate READ Rate)
  Q_PROPERTY(QVariantMap Metadata READ Metadata)
  Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
  Q_PROPERTY(qlonglong Position READ Position)
  Q_PROPERTY(double MinimumRate READ Rate)
  Q_PROPERTY(double MaximumRate READ Rate)
  Q_PROPERTY(bool CanGoNext READ CanSkip)
  Q_PROPERTY(bool CanGoPrevious READ CanSkip)
  Q_PROPERTY(bool CanPlay READ CanPlay)
  Q_PROPERTY(bool CanPause READ CanPause)
  Q_PROPERTY(bool CanSeek READ CanSeek)
  Q_PROPERTY(bool CanControl READ CanControl)

 public:
  explicit MprisPlayer(Mpris& mpris);
  QString PlaybackStatus() const { return mpris_.PlaybackStatus(); }
  double Rate() const { return 1.0; }
  QVariantMap Metadata() const { return mpris_.Metadata(); }
  double Volume() const { return mpris_.Volume(); }
  void SetVolume(double volume);
  qlonglong Position() const;
  bool CanSkip() const;
  bool CanPlay() const { return mpris_.CanPlay(); }
  bool CanPause() const { return true; }
  bool CanSeek() const { return false; }
  bool CanControl() const { return true; }

 public slots:
  void Next();
  void Previous();
  void Pause();
  void PlayPause();
  void Stop();
  void Play();
  void Seek(qlonglong offset);
  void SetPosition(const QDBusObjectPath& track, qlonglong position);
  void OpenUri(const QString& uri);

 signals:
  void Seeked(qlonglong position);

 private:
  Mpris& mpris_;
};

}  // namespace corvina
