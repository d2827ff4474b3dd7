#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "audio/audio_thread.h"
#include "audio/device_state.h"
#include "audio/recording_device.h"
#include "core/main_dialog.h"
#include "core/playback.h"
#include "core/player_flags.h"
#include "player/player.h"
#include "player/settings.h"
#include "res/corvina.h"
#include "tests/audio/audio_fixture.h"
#include "tests/fixtures/fixture_songs.h"
#include "tests/fixtures/mod_writer.h"
#include "tests/fixtures/sound_server.h"
#include "tests/fixtures/test_support.h"
#include "tests/ui/qt_test_support.h"
#include "ui/about_box.h"
#include "ui/qt_message_box.h"

namespace corvina {
namespace {

using namespace res;  // control ids
using test::ScriptedFrontEnd;
using test::WaitUntil;
using test::WhenShown;

// Counts the messages sent to the window and passes everything on to it.
class CountingSink final : public MainDialogSink {
 public:
  explicit CountingSink(MainDialogSink& window) : window_(window) {}
  void Post(uint32_t m, uint32_t p1, uint32_t p2) override { window_.Post(m, p1, p2); }
  void Send(uint32_t m, uint32_t p1, uint32_t p2) override {
    ++sends;
    window_.Send(m, p1, p2);
  }
  void StartTimer(uint32_t id, uint32_t ms) override { window_.StartTimer(id, ms); }
  void StopTimer(uint32_t id) override { window_.StopTimer(id); }
  std::atomic<int> sends{0};

 private:
  MainDialogSink& window_;
};

class MainWindowTest : public test::CorvinaTest {
 protected:
  void SetUp() override {
    CorvinaTest::SetUp();
    test::ResetAudioState();
    PlayLists.Reset();
    Settings.Reset();
    Settings.FileName = dir_.File("CORVINA.CFG");
  }
  void TearDown() override {
    window_.reset();  // a window not closed by the test closes here
    Settings.Reset();
    PlayLists.Reset();
    test::ResetAudioState();
    CorvinaTest::TearDown();
  }

  MainWindow& Open(QtMessageFrontEnd* boxes = nullptr) {
    window_ = std::make_unique<MainWindow>(boxes);
    EXPECT_TRUE(window_->Created());
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return *window_;
  }
  void Click(uint32_t id) {
    QTest::mouseClick(static_cast<QAbstractButton*>(window_->Control(id)), Qt::LeftButton);
  }
  QString Text(uint32_t id) const { return static_cast<QLabel*>(window_->Control(id))->text(); }
  bool Checked(uint32_t id) const {
    return static_cast<QRadioButton*>(window_->Control(id))->isChecked();
  }
  bool RadioButtonsEnabled(bool enabled) const {
    for (uint32_t id : {IDC_SPEED_11, IDC_SPEED_22, IDC_SPEED_44, IDC_BITS_8, IDC_BITS_16}) {
      if (window_->Control(id)->isEnabled() != enabled) return false;
    }
    return true;
  }
  QColor TextColorOf(uint32_t id) const { return TextColor(window_->Control(id)); }
  std::string SongPath(uint32_t rows) const { return test::WriteSongOfRows(dir_.path(), rows); }
  // Four orders of four rows each (about half a second per order at speed 6): a note on
  // channel 0 at the start of each, a pattern break after the fourth row.
  std::string ShortOrdersSong() const {
    std::vector<int8_t> saw(64);
    for (size_t i = 0; i < saw.size(); ++i) saw[i] = static_cast<int8_t>(i * 4 - 128);
    test::ModWriter song;
    song.Title("ui song").Orders({0, 1, 2, 3});
    song.Sample(1, {.name = "saw", .data = saw, .loopStartWords = 0, .loopLengthWords = 32});
    for (int pattern = 0; pattern < 4; ++pattern) {
      song.Cell(pattern, 0, 0, {.sample = 1, .period = test::PERIOD_C2});
      song.Cell(pattern, 3, 1, {.effect = 0xD, .param = 0});
    }
    return song.Write(dir_.path(), "orders.mod");
  }
  // The display thread has taken its first post and waits in its loop.
  static bool DisplayThreadWaiting() {
    return Sync.AudioReadySem.IsPosted() && !Sync.DisplaySem.IsPosted();
  }

  std::unique_ptr<MainWindow> window_;
};

const QColor kLit = RgbColor(LIT_TEXT_COLOR);
const QColor kNormal = RgbColor(NORMAL_TEXT_COLOR);

// A first run creates the settings file and shows 22.0, 16 and the slider at 100.
TEST_F(MainWindowTest, FirstRunShowsTheDefaults) {
  Open();
  EXPECT_TRUE(Checked(IDC_SPEED_22));
  EXPECT_EQ(Text(IDC_SPEED_VALUE), QStringLiteral("22.0"));
  EXPECT_TRUE(Checked(IDC_BITS_16));
  EXPECT_EQ(Text(IDC_BITS_VALUE), QStringLiteral("16"));
  EXPECT_EQ(static_cast<QSlider*>(window_->Control(IDC_VOLUME))->value(), 100);
  EXPECT_EQ(TextColorOf(IDC_GRAPHICS), kNormal);
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Corvina"));
  EXPECT_EQ(test::ReadFile(Settings.FileName).size(), SETTINGS_SIZE);
}

// A stored settings file gives the rate, bits, volume and the Graphics button's colour.
TEST_F(MainWindowTest, StartsFromAStoredFile) {
  PlayerSettings stored;
  SetSettingsText(stored.LoadFileMask, "*.MOD");
  stored.SampleRate = 44100;
  stored.Output16Bit = 0;
  stored.OutputVolume = 37;
  stored.GraphicsOn = 1;
  stored.TempoScale = 100;
  stored.Reserved2 = 130;
  stored.Reserved3 = 200;
  const auto bytes = stored.Encode();
  test::WriteFile(Settings.FileName, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  Open();
  EXPECT_TRUE(Checked(IDC_SPEED_44));
  EXPECT_EQ(Text(IDC_SPEED_VALUE), QStringLiteral("44.1"));
  EXPECT_TRUE(Checked(IDC_BITS_8));
  EXPECT_EQ(Text(IDC_BITS_VALUE), QStringLiteral("8"));
  EXPECT_EQ(static_cast<QSlider*>(window_->Control(IDC_VOLUME))->value(), 37);
  EXPECT_EQ(TextColorOf(IDC_GRAPHICS), kLit);
  EXPECT_EQ(window_->Graphics()->caption(), GraphicsArea::Caption::Scope);
}

// Play with an empty play list shows IDM_NOTHING_TO_PLAY with the alarm and starts no thread.
TEST_F(MainWindowTest, PlayWithEmptyListShowsNothingToPlay) {
  ScriptedFrontEnd script;
  Open();
  Click(IDC_PLAY);
  const auto boxes = script.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "there is nothing to play");
  EXPECT_EQ(boxes[0].style, 0x0040u);
  EXPECT_TRUE(boxes[0].hasOwner);
  EXPECT_EQ(script.Alarms(), 1);
  EXPECT_FALSE(PlayerThreadRunning());
  EXPECT_TRUE(RadioButtonsEnabled(true));
}

// Play while a song plays shows IDM_ALREADY_PLAYING and starts nothing more; the radio buttons are
// disabled from Play until Stop.
TEST_F(MainWindowTest, PlayWhilePlayingShowsAlreadyPlaying) {
  RecordingAudioDevice device;  // the song plays only as far as the test steps it
  ScriptedFrontEnd script;
  Open();
  SetPlayList({SongPath(64)});
  Click(IDC_PLAY);
  EXPECT_TRUE(PlayerThreadRunning());
  EXPECT_TRUE(RadioButtonsEnabled(false));
  ASSERT_TRUE(WaitUntil([] { return Flags.PlayerActive != 0; }));

  Click(IDC_PLAY);
  const auto boxes = script.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "player is already playing");
  EXPECT_EQ(boxes[0].style, 0x0040u);
  EXPECT_EQ(script.Alarms(), 1);
  EXPECT_TRUE(RadioButtonsEnabled(false));

  Click(IDC_STOP);
  EXPECT_TRUE(RadioButtonsEnabled(true));
  EXPECT_TRUE(WaitUntil([] { return !PlayerThreadRunning(); }));
  EXPECT_EQ(Flags.StopPressed, 1u);
}

// A speed or bits radio button, clicked even when already checked, rewrites the setting, its
// label and the record.
TEST_F(MainWindowTest, RadioButtonRewritesSettingLabelAndRecord) {
  Open();
  struct Case {
    uint32_t click;
    uint32_t rate;
    const char* speed;
    uint32_t bits16;
    const char* bits;
  };
  for (const Case& c : {
           Case{IDC_SPEED_22, 22050, "22.0", 1, "16"},  // already checked
           Case{IDC_SPEED_44, 44100, "44.1", 1, "16"},
           Case{IDC_SPEED_11, 11025, "11.0", 1, "16"},
           Case{IDC_BITS_8, 11025, "11.0", 0, "8"},
           Case{IDC_BITS_16, 11025, "11.0", 1, "16"},
       }) {
    // Scribble over what the click must rewrite.
    const bool speed =
        c.click == IDC_SPEED_11 || c.click == IDC_SPEED_22 || c.click == IDC_SPEED_44;
    if (speed) {
      Playback.SampleRate = 1;
      Settings.Record->SampleRate = 2;
      static_cast<QLabel*>(window_->Control(IDC_SPEED_VALUE))->setText(QStringLiteral("?"));
    } else {
      Playback.Output16Bit = 7;
      Settings.Record->Output16Bit = 7;
      static_cast<QLabel*>(window_->Control(IDC_BITS_VALUE))->setText(QStringLiteral("?"));
    }
    Click(c.click);
    EXPECT_TRUE(Checked(c.click));
    EXPECT_EQ(Playback.SampleRate, c.rate);
    EXPECT_EQ(Settings.Record->SampleRate, c.rate);
    EXPECT_EQ(Text(IDC_SPEED_VALUE), QString::fromLatin1(c.speed));
    EXPECT_EQ(Playback.Output16Bit, c.bits16);
    EXPECT_EQ(Settings.Record->Output16Bit, c.bits16);
    EXPECT_EQ(Text(IDC_BITS_VALUE), QString::fromLatin1(c.bits));
  }
}

// Moving the slider while nothing plays changes OutputVolume and the record only: no device
// command, and the settings file stays as it was.
TEST_F(MainWindowTest, SliderWhileIdleChangesOnlyVolumeAndRecord) {
  RecordingAudioDevice device;
  Open();
  const auto fileBefore = test::ReadFile(Settings.FileName);
  auto* slider = static_cast<QSlider*>(window_->Control(IDC_VOLUME));
  QTest::keyClick(slider, Qt::Key_Down);  // one increment
  EXPECT_EQ(slider->value(), 99);
  EXPECT_EQ(Playback.OutputVolume, 99u);
  EXPECT_EQ(Settings.Record->OutputVolume, 99u);
  QTest::keyClick(slider, Qt::Key_Home);
  EXPECT_EQ(Playback.OutputVolume, 0u);
  EXPECT_EQ(Settings.Record->OutputVolume, 0u);
  EXPECT_TRUE(device.Commands().empty());
  EXPECT_EQ(test::ReadFile(Settings.FileName), fileBefore);
  EXPECT_EQ(Playback.SampleRate, 22050u);
}

bool HasGreenPixels(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y).green() > 128) return true;
    }
  }
  return false;
}

// Graphics on lights the button and starts the scope (a flat green line while nothing plays);
// off draws "(coming soon)" in black over the black area, stores the state and wakes the display
// thread once (one pass: "0 of -1" and an empty channel display).
TEST_F(MainWindowTest, GraphicsToggleDrawsComingSoonAndWakesDisplayOnce) {
  Open();
  CountingSink counter(*window_);
  InstallMainDialog(&counter);
  ASSERT_TRUE(WaitUntil(DisplayThreadWaiting));

  Click(IDC_GRAPHICS);
  EXPECT_EQ(Playback.GraphicsOn, 1u);
  EXPECT_EQ(Settings.Record->GraphicsOn, 1u);
  EXPECT_EQ(TextColorOf(IDC_GRAPHICS), kLit);
  EXPECT_EQ(window_->Graphics()->caption(), GraphicsArea::Caption::Scope);
  EXPECT_TRUE(HasGreenPixels(window_->Graphics()->grab().toImage()));
  test::RunEventsFor(150);
  EXPECT_EQ(counter.sends, 0);

  Click(IDC_GRAPHICS);
  EXPECT_EQ(Playback.GraphicsOn, 0u);
  EXPECT_EQ(Settings.Record->GraphicsOn, 0u);
  EXPECT_EQ(TextColorOf(IDC_GRAPHICS), kNormal);
  EXPECT_EQ(window_->Graphics()->caption(), GraphicsArea::Caption::Black);
  EXPECT_FALSE(HasGreenPixels(window_->Graphics()->grab().toImage()));
  ASSERT_TRUE(WaitUntil([&] { return counter.sends == 2; }));
  test::RunEventsFor(300);
  EXPECT_EQ(counter.sends, 2);  // UM_POSITION and UM_CHANNELS of a single pass
  EXPECT_EQ(Text(IDC_ORDER), QStringLiteral("0"));
  EXPECT_EQ(Text(IDC_LAST_ORDER), QStringLiteral("-1"));
  EXPECT_EQ(Text(IDC_CHANNELS), QStringLiteral("................"));
  window_->close();  // while the counting sink still exists
}

// Messages sent by another thread are shown as the window handles them: the order numbers as
// signed numbers, the channel mask as bars and dots for channels 0 to 15.
TEST_F(MainWindowTest, SentMessagesShowPositionAndChannels) {
  Open();
  struct Case {
    uint32_t message;
    uint32_t param1;
    uint32_t param2;
    uint32_t control;
    const char* text;
  };
  for (const Case& c : {
           Case{UM_CHANNELS, 0x0005, 0, IDC_CHANNELS, "|.|............."},
           Case{UM_CHANNELS, 0x8001, 0, IDC_CHANNELS, "|..............|"},
           Case{UM_CHANNELS, 0xFFFF0000u, 0, IDC_CHANNELS, "................"},
           Case{UM_POSITION, 0, 0xFFFFFFFFu, IDC_LAST_ORDER, "-1"},
           Case{UM_POSITION, 12, 40, IDC_ORDER, "12"},
           Case{UM_POSITION, 12, 40, IDC_LAST_ORDER, "40"},
       }) {
    std::atomic<bool> returned{false};
    std::thread sender([&] {
      SendToMainDialog(c.message, c.param1, c.param2);
      returned = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return returned.load(); }));
    sender.join();
    EXPECT_EQ(Text(c.control), QString::fromLatin1(c.text));
  }
}

// Scan toggles ScanMode and its lit colour, and the scan timer sets SkipForward only in scan
// mode; Pause lights the Pause button and Resume puts it back.
TEST_F(MainWindowTest, ToggleButtonsAndScanTimer) {
  RecordingAudioDevice device;
  Open();
  Click(IDC_SCAN);
  EXPECT_EQ(Flags.ScanMode, 1u);
  EXPECT_EQ(TextColorOf(IDC_SCAN), kLit);
  StartMainDialogTimer(SCAN_TIMER_ID, 20);
  EXPECT_TRUE(WaitUntil([] { return Flags.SkipForward != 0; }));

  Click(IDC_SCAN);
  EXPECT_EQ(Flags.ScanMode, 0u);
  EXPECT_EQ(TextColorOf(IDC_SCAN), kNormal);
  Flags.SkipForward = 0;
  test::RunEventsFor(100);
  EXPECT_EQ(Flags.SkipForward, 0u);
  StopMainDialogTimer(SCAN_TIMER_ID);

  Click(IDC_PAUSE);
  EXPECT_EQ(TextColorOf(IDC_PAUSE), kLit);
  Click(IDC_RESUME);
  EXPECT_EQ(TextColorOf(IDC_PAUSE), kNormal);
  Click(IDC_FORWARD);
  EXPECT_EQ(Flags.SkipForward, 1u);
  Click(IDC_REVERSE);
  EXPECT_EQ(Flags.SkipBack, 1u);
}

// About opens the About box modal to the window.
TEST_F(MainWindowTest, AboutOpensTheAboutBox) {
  Open();
  QWidget* parent = nullptr;
  WhenShown<AboutBox>([&](AboutBox* box) {
    parent = box->parentWidget();
    QTest::keyClick(box, Qt::Key_Return);
  });
  Click(IDC_ABOUT);
  EXPECT_EQ(parent, window_.get());
}

// Load opens the file dialog modal to the window; cancelling it keeps the play list.
TEST_F(MainWindowTest, LoadOpensTheFileDialog) {
  Open();
  SetPlayList({"/mods/a.mod"});
  QString title;
  QWidget* parent = nullptr;
  WhenShown<QFileDialog>([&](QFileDialog* dialog) {
    title = dialog->windowTitle();
    parent = dialog->parentWidget();
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  Click(IDC_LOAD);
  EXPECT_EQ(title, QStringLiteral("Open Files"));
  EXPECT_EQ(parent, window_.get());
  EXPECT_EQ(PlayLists.PlayListCount, 1u);
}

// A failed audio set-up shows IDM_INIT_FAILED with the alarm and closes the window.
TEST_F(MainWindowTest, InitFailedShowsMessageAndCloses) {
  ScriptedFrontEnd script;
  Open();
  PostToMainDialog(UM_INITFAILED);
  ASSERT_TRUE(WaitUntil([&] { return window_->Closed(); }));
  const auto boxes = script.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Initialization failed.");
  EXPECT_EQ(boxes[0].style, 0x0040u);
  EXPECT_EQ(script.Alarms(), 1);
  EXPECT_FALSE(AudioThreadRunning());
}

// Power while the player thread waits on a loader's message box: the box is answered Cancel,
// every thread ends, the settings are written, and the record and play list are freed.
TEST_F(MainWindowTest, PowerClosesDuringALoaderMessageBox) {
  QtMessageFrontEnd boxes;
  InstallMessageFrontEnd(&boxes);
  Open(&boxes);
  SetPlayList({dir_.File("missing.mod")});
  Click(IDC_PLAY);
  QMessageBox* shown = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
        shown = box;
      }
    }
    return shown != nullptr;
  }));
  EXPECT_TRUE(shown->text().startsWith(QStringLiteral("Cannot open input file.")));

  window_->close();  // what Power posts; Power itself is blocked by the box
  EXPECT_TRUE(window_->Closed());
  EXPECT_FALSE(PlayerThreadRunning());
  EXPECT_FALSE(AudioThreadRunning());
  EXPECT_FALSE(Settings.Record);
  EXPECT_EQ(PlayLists.PlayListCount, 0u);
  const auto file = test::ReadFile(Settings.FileName);
  ASSERT_EQ(file.size(), SETTINGS_SIZE);
  EXPECT_EQ(file[1076], 1);  // SavedMark
  EXPECT_TRUE(WaitUntil([] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMessageBox*>(w) != nullptr) return false;
    }
    return true;
  }));
  InstallMessageFrontEnd(nullptr);
}

// A song played through the SDL device (dummy driver): the title bar, file name and song title
// appear, the channel and position displays move; Power in the middle of the song closes the
// window with every thread ended.
TEST_F(MainWindowTest, PlayShowsTheSongAndPowerClosesMidSong) {
  ScriptedFrontEnd script;
  Open();
  const std::string path = ShortOrdersSong();
  SetPlayList({path});
  Click(IDC_PLAY);
  EXPECT_TRUE(WaitUntil([&] { return window_->windowTitle() == QStringLiteral("ui song"); }));
  EXPECT_EQ(Text(IDC_FILE_NAME), QString::fromStdString(path));
  EXPECT_EQ(Text(IDC_SONG_TITLE), QStringLiteral("ui song"));
  EXPECT_TRUE(WaitUntil([&] { return Text(IDC_LAST_ORDER) == QStringLiteral("3"); }));
  EXPECT_TRUE(WaitUntil([&] { return Text(IDC_CHANNELS) == QStringLiteral("|..............."); }));
  EXPECT_TRUE(WaitUntil([&] { return Text(IDC_ORDER) == QStringLiteral("2"); }));

  Click(IDC_POWER);
  EXPECT_TRUE(WaitUntil([&] { return window_->Closed(); }));
  EXPECT_FALSE(PlayerThreadRunning());
  EXPECT_FALSE(AudioThreadRunning());
  EXPECT_TRUE(script.Boxes().empty());
}

// Rows of the image that hold a green pixel: a flat line per channel while nothing sounds.
int GreenRows(const QImage& image) {
  int rows = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y).green() > 128) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

// With Graphics on and a song playing (SDL's dummy driver), the graphics area shows the sound
// being heard: traces off their middle lines that change from frame to frame. Off, the area is
// black as before.
TEST_F(MainWindowTest, ScopeShowsTheSoundBeingHeard) {
  ScriptedFrontEnd script;
  Open();
  Click(IDC_GRAPHICS);
  EXPECT_LE(GreenRows(window_->Graphics()->grab().toImage()), 2) << "flat while silent";
  SetPlayList({SongPath(512)});
  Click(IDC_PLAY);
  QImage first;
  ASSERT_TRUE(WaitUntil([&] {
    first = window_->Graphics()->grab().toImage();
    return GreenRows(first) >= 4;
  }));
  EXPECT_TRUE(WaitUntil([&] {
    test::RunEventsFor(40);
    const QImage later = window_->Graphics()->grab().toImage();
    return later != first && GreenRows(later) >= 4;
  }));
  Click(IDC_GRAPHICS);
  EXPECT_FALSE(HasGreenPixels(window_->Graphics()->grab().toImage()));
  Click(IDC_STOP);
  EXPECT_TRUE(WaitUntil([] { return !PlayerThreadRunning(); }));
  EXPECT_TRUE(script.Boxes().empty());
}

// The playback-mode group: Exact and Tracker store the mode in the playback settings and the
// record at once, stay usable while a song plays (the next song takes the mode), and a stored
// exact mode is shown at start.
TEST_F(MainWindowTest, PlaybackModeControl) {
  RecordingAudioDevice device;
  Open();
  EXPECT_TRUE(Checked(IDC_MODE_TRACKER));
  EXPECT_EQ(Text(IDC_MODE_VALUE), QStringLiteral("Tracker"));
  SetPlayList({SongPath(64)});
  Click(IDC_PLAY);
  ASSERT_TRUE(WaitUntil([] { return Flags.PlayerActive != 0; }));
  EXPECT_TRUE(window_->Control(IDC_MODE_EXACT)->isEnabled());
  Click(IDC_MODE_EXACT);
  EXPECT_EQ(Playback.Mode, PlaybackMode::Exact);
  EXPECT_EQ(Settings.Record->PlaybackModeByte, 1);
  EXPECT_EQ(Text(IDC_MODE_VALUE), QStringLiteral("Exact"));
  Click(IDC_STOP);
  ASSERT_TRUE(WaitUntil([] { return !PlayerThreadRunning(); }));
  window_->close();
  EXPECT_EQ(test::ReadFile(Settings.FileName)[1088], 1);

  Playback.Mode = PlaybackMode::Tracker;
  Open();
  EXPECT_TRUE(Checked(IDC_MODE_EXACT));
  EXPECT_EQ(Playback.Mode, PlaybackMode::Exact);
  EXPECT_EQ(Text(IDC_MODE_VALUE), QStringLiteral("Exact"));
  Click(IDC_MODE_TRACKER);
  EXPECT_EQ(Playback.Mode, PlaybackMode::Tracker);
  EXPECT_EQ(Settings.Record->PlaybackModeByte, 0);
}

// The file box keeps the file name of a long path visible, with "…" in the middle; the
// fixed-size window offers no maximize button.
TEST_F(MainWindowTest, FileBoxElidesInTheMiddleAndNoMaximize) {
  Open();
  const std::string path =
      "/home/someone/music/a folder with a long name/and another one/"
      "deeper still/The Song With A Long Name.s3m";
  PlayLists.CurrentFileName = path;
  PostToMainDialog(UM_SONGINFO);
  ASSERT_TRUE(WaitUntil([&] { return Text(IDC_FILE_NAME) == QString::fromStdString(path); }));
  auto* box = static_cast<MiddleElidedLabel*>(window_->Control(IDC_FILE_NAME));
  const QString shown = box->ShownText();
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("/home/"))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("Long Name.s3m"))) << shown.toStdString();
  EXPECT_LE(box->fontMetrics().horizontalAdvance(shown), box->width());
  PlayLists.CurrentFileName.clear();

  const Qt::WindowFlags flags = window_->windowFlags();
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
}

// The window's keys work whatever control has the focus, and none brings up a box: Space plays
// a list, pauses and resumes; the arrows go forward and back; S scans; + and - move the volume;
// Space with nothing to play does nothing; Ctrl+Q closes.
TEST_F(MainWindowTest, KeysWhateverHasTheFocus) {
  RecordingAudioDevice device;
  ScriptedFrontEnd script;
  Open();
  auto* slider = static_cast<QSlider*>(window_->Control(IDC_VOLUME));
  auto press = [&](uint32_t focus, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = window_->Control(focus);
    target->setFocus();
    QTest::keyClick(target, static_cast<Qt::Key>(key), mods);
  };

  press(IDC_PLAY, Qt::Key_Space);  // nothing to play: no box, no thread
  EXPECT_FALSE(PlayerThreadRunning());

  SetPlayList({SongPath(64)});
  press(IDC_PLAY, Qt::Key_Space);
  ASSERT_TRUE(WaitUntil([] { return Flags.PlayerActive != 0; }));
  EXPECT_TRUE(RadioButtonsEnabled(false));
  ASSERT_TRUE(WaitUntil([&] { return device.Playing(); }));
  press(IDC_STOP, Qt::Key_Space);  // Stop has the focus: Space still pauses
  EXPECT_TRUE(PlaybackPaused());
  EXPECT_EQ(TextColorOf(IDC_PAUSE), kLit);
  press(IDC_VOLUME, Qt::Key_Space);
  EXPECT_FALSE(PlaybackPaused());
  EXPECT_EQ(TextColorOf(IDC_PAUSE), kNormal);
  EXPECT_EQ(Flags.StopPressed, 0u);

  press(IDC_VOLUME, Qt::Key_Right);  // the slider does not take the arrows
  EXPECT_EQ(Flags.SkipForward, 1u);
  EXPECT_EQ(slider->value(), 100);
  press(IDC_SPEED_11, Qt::Key_Left);
  EXPECT_EQ(Flags.SkipBack, 1u);
  press(IDC_LOAD, Qt::Key_S);
  EXPECT_EQ(Flags.ScanMode, 1u);
  press(IDC_ABOUT, Qt::Key_Minus);
  press(IDC_ABOUT, Qt::Key_Minus);
  EXPECT_EQ(slider->value(), 90);
  EXPECT_EQ(Playback.OutputVolume, 90u);
  press(IDC_ABOUT, Qt::Key_Plus);
  EXPECT_EQ(slider->value(), 95);
  EXPECT_TRUE(script.Boxes().empty());

  press(IDC_GRAPHICS, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(WaitUntil([&] { return window_->Closed(); }));
  EXPECT_FALSE(PlayerThreadRunning());
  EXPECT_TRUE(script.Boxes().empty());
}

// Ctrl+O opens the file dialog, as Load does.
TEST_F(MainWindowTest, CtrlOOpensTheFileDialog) {
  Open();
  bool shown = false;
  WhenShown<QFileDialog>([&](QFileDialog* dialog) {
    shown = true;
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  window_->Control(IDC_PLAY)->setFocus();
  QTest::keyClick(window_->Control(IDC_PLAY), Qt::Key_O, Qt::ControlModifier);
  EXPECT_TRUE(WaitUntil([&] { return shown; }));
}

// Files dropped on the window become the play list (the mask from the first) and play; the
// title, written in code page 437, shows as text, and the time heard counts from 0:00. A drop
// of something that is not a local file is refused. The time shows the total once predicted.
TEST_F(MainWindowTest, DroppedFilesPlay) {
  ScriptedFrontEnd script;
  RecordingAudioDevice device;
  Open();
  test::ModWriter song;
  song.Title("Caf\x82 \xC9\xCD\xBB")
      .Sample(1, {.data = std::vector<int8_t>(64, 40), .loopLengthWords = 32});
  song.Cell(0, 0, 0, {.sample = 1, .period = test::PERIOD_C2});
  const std::string path = song.Write(dir_.path(), "dropped.mod");

  auto drop = [&](const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &dropped);
    return dropped.isAccepted();
  };
  EXPECT_FALSE(drop({QUrl(QStringLiteral("https://example.invalid/song.mod"))}));
  EXPECT_FALSE(drop({QUrl::fromLocalFile(QString::fromStdString(dir_.path()))}));  // a folder
  EXPECT_EQ(PlayLists.PlayListCount, 0u);

  ASSERT_TRUE(drop({QUrl::fromLocalFile(QString::fromStdString(path))}));
  EXPECT_EQ(PlayLists.PlayList, std::vector<std::string>{path});
  EXPECT_EQ(SettingsText(Settings.Record->LoadFileMask), dir_.path() + "/*.mod");
  EXPECT_TRUE(PlayerThreadRunning());
  EXPECT_TRUE(WaitUntil([&] { return Text(IDC_SONG_TITLE) == QStringLiteral("Café ╔═╗"); }));
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Café ╔═╗"));
  EXPECT_TRUE(Text(IDC_TIME).startsWith(QStringLiteral("0:00"))) << Text(IDC_TIME).toStdString();
  Device.PlayedTime = 75 * 3000;  // as the device reports it
  // 64 rows at speed 6 and tempo 125: 7.68 s, of which the device plays 20 whole buffers.
  EXPECT_TRUE(WaitUntil([&] {
    SendToMainDialog(UM_CHANNELS, 1, 0);
    return Text(IDC_TIME) == QStringLiteral("1:15 / 0:07");
  })) << Text(IDC_TIME).toStdString();

  // A second drop while the song plays: the song ends and the new list plays from its start.
  const std::string other = SongPath(64);
  ASSERT_TRUE(drop({QUrl::fromLocalFile(QString::fromStdString(other))}));
  EXPECT_TRUE(WaitUntil([&] {
    if (device.Playing()) device.Step();
    return Text(IDC_FILE_NAME) == QString::fromStdString(other);
  }));
  EXPECT_TRUE(script.Boxes().empty());
}

// Through a real sound server (a PulseAudio daemon of the test's own, SDL's pulseaudio driver) the
// window plays a song at 44.1 kHz and 16 bits as corvina-cli render writes it, bit for bit.
TEST_F(MainWindowTest, PlaysThroughARealSoundServer) {
  ASSERT_TRUE(test::OnPath("pulseaudio") && test::OnPath("parec"))
      << "pulseaudio or parec is missing: scripts/install-deps.sh installs them";
  test::SoundServer server;
  if (!server.Running()) {
    std::fprintf(stderr, "NOTICE: no PulseAudio daemon can run here, the test is skipped: %s\n",
                 server.Problem().c_str());
    GTEST_SKIP() << "no PulseAudio daemon can run here: " << server.Problem();
  }
  const std::string song = dir_.File("busy.mod");
  test::WriteFile(song, test::ShortBusyMod(32));
  const std::string render = "'" CORVINA_CLI "' render '" + song + "' -o '" +
                             dir_.File("render.wav") + "' --rate 44100 --bits 16 >/dev/null";
  ASSERT_EQ(std::system(render.c_str()), 0);
  const std::vector<uint8_t> rendered = test::WavData(dir_.File("render.wav"));

  test::ScopedEnvironment environment(server.ClientEnvironment());
  test::MonitorRecorder recorder(server);
  ASSERT_TRUE(recorder.WaitForData(std::chrono::seconds(5)));
  ScriptedFrontEnd script;
  Open();
  Click(IDC_SPEED_44);
  Click(IDC_BITS_16);
  SetPlayList({song});
  Click(IDC_PLAY);
  // The list plays over and over: the first play must be whole, with silence behind it.
  auto place = [&] {
    return test::PlaceRendering(rendered, recorder.Bytes(), 0, test::kServerFrameBytes,
                                test::kServerBytesPerSecond);
  };
  // Looked at ten times a second, so that the GUI thread does not compete with the sound.
  auto lookedAt = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitUntil(
      [&] {
        if (std::chrono::steady_clock::now() - lookedAt < std::chrono::milliseconds(100)) {
          return false;
        }
        lookedAt = std::chrono::steady_clock::now();
        const test::Placement placed = place();
        return placed.found && (placed.soundAfter || placed.silenceAfter > 17640);
      },
      15000));
  Click(IDC_STOP);
  EXPECT_TRUE(WaitUntil([] { return !PlayerThreadRunning(); }));
  recorder.Stop();
  const test::Placement placed = place();
  ASSERT_TRUE(placed.found) << placed.problem;
  EXPECT_GT(placed.silenceAfter, 0u);
  EXPECT_TRUE(script.Boxes().empty());
}

}  // namespace
}  // namespace corvina
