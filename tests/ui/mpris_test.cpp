// MPRIS on a private session bus (the test runs under dbus-run-session): a second connection
// plays the desktop's part, calling methods, reading properties and listening for changes.
#include "ui/mpris.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QSlider>
#include <memory>
#include <string>
#include <vector>

#include "audio/recording_device.h"
#include "core/playback.h"
#include "core/player_flags.h"
#include "player/player.h"
#include "player/settings.h"
#include "res/corvina.h"
#include "tests/audio/audio_fixture.h"
#include "tests/fixtures/mod_writer.h"
#include "tests/fixtures/test_support.h"
#include "tests/ui/qt_test_support.h"
#include "ui/main_window.h"

namespace corvina {
namespace {

using test::WaitUntil;

const QString kService = QString::fromLatin1(MPRIS_SERVICE);
const QString kPath = QString::fromLatin1(MPRIS_PATH);
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// The desktop's side: its own connection to the bus.
class Client : public QObject {
 public:
  // Opens a second, named connection to the session bus instead of reusing sessionBus(), so the
  // test's calls reach Mpris from a separate bus peer, the way a desktop would.
  Client()
      : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"))) {
  }
  // The connection is released by the same name it was opened under; the bus_ member is destroyed
  // after this body runs.
  ~Client() override { QDBusConnection::disconnectFromBus(QStringLiteral("client")); }

  // Calls `method` and waits for the answer; false when it is an error.
  QDBusMessage Call(const QString& interface, const QString& method, QVariantList args = {}) {
    // Every call targets Mpris's service name and object path; only the interface and member
    // change.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, interface, method);
    call.setArguments(args);
    // The call is sent asynchronously and awaited through WaitUntil, not made as a blocking call,
    // because the Mpris object answering it lives in this same process.
    QDBusPendingCall pending = bus_.asyncCall(call);
    WaitUntil([&] { return pending.isFinished(); });
    return pending.reply();
  }
  // Properties.Get replies with one argument, a QDBusVariant, which is unwrapped here; an error
  // reply or a reply with no arguments gives an invalid QVariant.
  QVariant Get(const QString& interface, const QString& name) {
    const QDBusMessage reply = Call(kProperties, QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
  }
  // GetAll's reply carries its name-to-value dictionary as a QDBusArgument that must be streamed
  // into a QVariantMap; on failure the map is empty, so every lookup then yields an invalid value.
  QVariantMap GetAll(const QString& interface) {
    const QDBusMessage reply = Call(kProperties, QStringLiteral("GetAll"), {interface});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    QVariantMap map;
    reply.arguments().first().value<QDBusArgument>() >> map;
    return map;
  }
  // Properties.Set takes its value wrapped in a QDBusVariant, and the interface is always the
  // Player one; the result is true only for a normal reply, so a rejected write gives false.
  bool Set(const QString& name, const QVariant& value) {
    return Call(kProperties, QStringLiteral("Set"),
                {kPlayer, name, QVariant::fromValue(QDBusVariant(value))})
               .type() == QDBusMessage::ReplyMessage;
  }
  // Exposed so ChangeListener can subscribe on the client's connection rather than the
  // application's.
  QDBusConnection& Bus() { return bus_; }

 private:
  QDBusConnection bus_;
};

// Collects the PropertiesChanged signals the client receives.
class ChangeListener : public QObject {
  Q_OBJECT
 public:
  explicit ChangeListener(QDBusConnection& bus) {
    // The SLOT signature must match Changed's parameters exactly, or Qt does not connect the
    // signal.
    bus.connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                SLOT(Changed(QString, QVariantMap, QStringList)));
  }
  // The last value announced for `name`, or an invalid variant.
  QVariant Last(const QString& name) const { return last_.value(name); }
  // Counts only the signals for the Player interface, since Changed returns early for any other
  // interface.
  int count = 0;

 public slots:
  // Signals for the root interface are ignored; the third argument, the invalidated names, is not
  // read.
  void Changed(const QString& interface, const QVariantMap& changed, const QStringList&) {
    if (interface != kPlayer) return;
    ++count;
    // A later announcement for the same property replaces the earlier one, so last_ holds only the
    // newest value for each name.
    for (auto it = changed.begin(); it != changed.end(); ++it) last_[it.key()] = it.value();
  }

 private:
  QVariantMap last_;
};

class MprisTest : public test::CorvinaTest {
 protected:
  // Global player, playlist and settings state is reset before each test, and the config file is
  // pointed into the test's directory so that saving settings stays there.
  void SetUp() override {
    CorvinaTest::SetUp();
    test::ResetAudioState();
    PlayLists.Reset();
    Settings.Reset();
    Settings.FileName = dir_.File("CORVINA.CFG");
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
        << "run under dbus-run-session: no session bus";
    // The window is created before Mpris, which is built from a reference to it; the state-change
    // hook then makes every window state change call Refresh.
    window_ = std::make_unique<MainWindow>();
    ASSERT_TRUE(window_->Created());
    mpris_ = std::make_unique<Mpris>(*window_);
    window_->OnStateChanged([this] { mpris_->Refresh(); });
    ASSERT_TRUE(mpris_->Registered());
    // The client and listener are created only after registration has succeeded, so the listener
    // subscribes while the service is already on the bus.
    client_ = std::make_unique<Client>();
    listener_ = std::make_unique<ChangeListener>(client_->Bus());
  }
  void TearDown() override {
    // Teardown runs in reverse order: the listener goes before the client whose connection it
    // uses, and the window's hook is cleared before mpris_ is destroyed so that no late state
    // change calls Refresh on a freed object.
    listener_.reset();
    client_.reset();
    if (window_) window_->OnStateChanged({});
    mpris_.reset();
    window_.reset();
    Settings.Reset();
    PlayLists.Reset();
    test::ResetAudioState();
    CorvinaTest::TearDown();
  }
  std::string Song(const char* title) {
    test::ModWriter song;
    // One sample of 64 bytes, all with value 40, looping over 32 words; a single note in row 0 of
    // the first pattern plays it, so the song's length comes from its 64 rows.
    song.Title(title).Sample(1, {.data = std::vector<int8_t>(64, 40), .loopLengthWords = 32});
    song.Cell(0, 0, 0, {.sample = 1, .period = test::PERIOD_C2});
    return song.Write(dir_.path(), "mpris song.mod");
  }

  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<Mpris> mpris_;
  std::unique_ptr<Client> client_;
  std::unique_ptr<ChangeListener> listener_;
};

// The application's identity, what it can do, and a stopped player at full volume.
TEST_F(MprisTest, IdentityAndStoppedPlayer) {
  const QVariantMap root = client_->GetAll(kRoot);
  EXPECT_EQ(root.value(QStringLiteral("Identity")).toString(), QStringLiteral("Corvina"));
  EXPECT_EQ(root.value(QStringLiteral("DesktopEntry")).toString(), QStringLiteral("corvina"));
  EXPECT_TRUE(root.value(QStringLiteral("CanRaise")).toBool());
  EXPECT_TRUE(root.value(QStringLiteral("CanQuit")).toBool());
  EXPECT_EQ(root.value(QStringLiteral("SupportedMimeTypes")).toStringList(),
            (QStringList{QStringLiteral("audio/x-mod"), QStringLiteral("audio/x-s3m")}));

  const QVariantMap player = client_->GetAll(kPlayer);
  EXPECT_EQ(player.value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
  EXPECT_DOUBLE_EQ(player.value(QStringLiteral("Volume")).toDouble(), 1.0);
  EXPECT_FALSE(player.value(QStringLiteral("CanPlay")).toBool());
  EXPECT_TRUE(player.value(QStringLiteral("CanControl")).toBool());
  EXPECT_FALSE(player.value(QStringLiteral("CanSeek")).toBool());
}

// Play, Pause, PlayPause, Next, Previous and Stop drive the window's player, and every change
// of status and track is announced with PropertiesChanged; Metadata names the song (its code
// page 437 title as text) by title, URL and track id, and gives its length once predicted
// (64 rows: about 7.7 s, in the whole buffers the device plays). Play with nothing to play
// shows no box.
TEST_F(MprisTest, MethodsDriveThePlayerAndChangesAreSignalled) {
  test::ScriptedFrontEnd script;
  RecordingAudioDevice device;
  // With an empty playlist, Play starts no player thread and shows no message box.
  client_->Call(kPlayer, QStringLiteral("Play"));
  EXPECT_FALSE(PlayerThreadRunning());
  EXPECT_TRUE(script.Boxes().empty());

  const std::string path = Song("Fl\x81gel");
  SetPlayList({path});
  client_->Call(kPlayer, QStringLiteral("Play"));
  // The status is awaited only after the device is playing, because the announcement follows the
  // window's state change.
  ASSERT_TRUE(WaitUntil([&] { return device.Playing(); }));
  EXPECT_TRUE(WaitUntil([&] {
    return listener_->Last(QStringLiteral("PlaybackStatus")) == QStringLiteral("Playing");
  }));
  const QVariantMap metadata =
      qdbus_cast<QVariantMap>(client_->Get(kPlayer, QStringLiteral("Metadata")));
  EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Flügel"));
  EXPECT_EQ(metadata.value(QStringLiteral("xesam:url")).toString(),
            QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded));
  EXPECT_TRUE(metadata.value(QStringLiteral("mpris:trackid"))
                  .value<QDBusObjectPath>()
                  .path()
                  .startsWith(QStringLiteral("/org/corvina/track/")));
  EXPECT_EQ(qdbus_cast<QVariantMap>(listener_->Last(QStringLiteral("Metadata")))
                .value(QStringLiteral("xesam:title"))
                .toString(),
            QStringLiteral("Flügel"));
  // The length arrives in a later Metadata announcement than the title, once it has been
  // predicted, so it is polled for until it is present.
  auto announcedLength = [&] {
    return qdbus_cast<QVariantMap>(listener_->Last(QStringLiteral("Metadata")))
        .value(QStringLiteral("mpris:length"));
  };
  ASSERT_TRUE(WaitUntil([&] { return announcedLength().isValid(); }));
  EXPECT_EQ(announcedLength().toLongLong(), static_cast<qlonglong>(*SongTotalMicroseconds()));
  EXPECT_GT(announcedLength().toLongLong(), 7000000);
  EXPECT_LT(announcedLength().toLongLong(), 8000000);
  EXPECT_EQ(qdbus_cast<QVariantMap>(client_->Get(kPlayer, QStringLiteral("Metadata")))
                .value(QStringLiteral("mpris:length")),
            announcedLength());

  // Call waits for the reply, so the pause can be checked at once; only the signal has to be
  // awaited.
  client_->Call(kPlayer, QStringLiteral("Pause"));
  EXPECT_TRUE(PlaybackPaused());
  EXPECT_TRUE(WaitUntil([&] {
    return listener_->Last(QStringLiteral("PlaybackStatus")) == QStringLiteral("Paused");
  }));
  client_->Call(kPlayer, QStringLiteral("PlayPause"));
  EXPECT_FALSE(PlaybackPaused());
  EXPECT_EQ(client_->Get(kPlayer, QStringLiteral("PlaybackStatus")).toString(),
            QStringLiteral("Playing"));

  // Next and Previous are checked only through the skip counters, each raised to 1, without
  // waiting for a track change.
  client_->Call(kPlayer, QStringLiteral("Next"));
  EXPECT_EQ(Flags.SkipForward, 1u);
  client_->Call(kPlayer, QStringLiteral("Previous"));
  EXPECT_EQ(Flags.SkipBack, 1u);

  client_->Call(kPlayer, QStringLiteral("Stop"));
  EXPECT_TRUE(WaitUntil([&] {
    // The recording device is stepped while it still plays, so the player thread can reach its end
    // and exit.
    if (device.Playing()) device.Step();
    return !PlayerThreadRunning();
  }));
  EXPECT_TRUE(WaitUntil([&] {
    return listener_->Last(QStringLiteral("PlaybackStatus")) == QStringLiteral("Stopped");
  }));
  EXPECT_TRUE(script.Boxes().empty());
}

// Volume written over the bus moves the slider, and the slider's moves are announced.
TEST_F(MprisTest, VolumeBothWays) {
  auto* slider = static_cast<QSlider*>(window_->Control(res::IDC_VOLUME));
  // A volume of 0.5 maps to slider position 50 and is stored both in Playback and in the settings
  // record.
  EXPECT_TRUE(client_->Set(QStringLiteral("Volume"), 0.5));
  EXPECT_TRUE(WaitUntil([&] { return slider->value() == 50; }));
  EXPECT_EQ(Playback.OutputVolume, 50u);
  EXPECT_EQ(Settings.Record->OutputVolume, 50u);
  // An out-of-range 7.0 is still accepted with a normal reply, and the slider stops at its maximum
  // of 100.
  EXPECT_TRUE(client_->Set(QStringLiteral("Volume"), 7.0));  // clamped
  EXPECT_TRUE(WaitUntil([&] { return slider->value() == 100; }));

  // Moving the slider directly must be announced on the bus, here as 25 / 100 = 0.25.
  slider->setValue(25);
  EXPECT_TRUE(
      WaitUntil([&] { return listener_->Last(QStringLiteral("Volume")).toDouble() == 0.25; }));
}

}  // namespace
}  // namespace corvina

#include "mpris_test.moc"
