// The player thread walking the play list on the recording device, with the audio thread doing
// the refills: repeats, Forward and Reverse, failed loads, new lists, Stop and device failures.
#include "player/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "audio/audio_thread.h"
#include "audio/wave_device.h"
#include "core/main_dialog.h"
#include "loader/song.h"
#include "tests/audio/audio_fixture.h"

namespace corvina::test {
namespace {

using namespace std::chrono_literals;
constexpr auto kPatience = 20s;  // generous: the sanitizer builds are slow

// Records what the player tells the window: the file name shown at every UM_SONGINFO, timers.
class RecordingDialog final : public MainDialogSink {
 public:
  void Post(uint32_t message, uint32_t, uint32_t) override {
    std::lock_guard lock(mutex_);
    if (message == UM_SONGINFO) {
      const std::string name = CurrentFileNameText();
      if (!name.empty()) songs_.push_back(name.substr(name.rfind('/') + 1));
      ++songInfos_;
    }
    cv_.notify_all();
  }
  void Send(uint32_t, uint32_t, uint32_t) override {}
  void StartTimer(uint32_t id, uint32_t ms) override {
    std::lock_guard lock(mutex_);
    timers_.push_back("start " + std::to_string(id) + " " + std::to_string(ms));
  }
  void StopTimer(uint32_t id) override {
    std::lock_guard lock(mutex_);
    timers_.push_back("stop " + std::to_string(id));
  }
  std::vector<std::string> Songs() const {
    std::lock_guard lock(mutex_);
    return songs_;
  }
  std::vector<std::string> Timers() const {
    std::lock_guard lock(mutex_);
    return timers_;
  }
  bool WaitForSongs(size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kPatience, [&] { return songs_.size() >= n; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> songs_;
  std::vector<std::string> timers_;
  int songInfos_ = 0;
};

bool WaitUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class PlayerTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    PlayLists.Reset();
    device_ = std::make_unique<RecordingAudioDevice>();
    InstallMainDialog(&dialog_);
    UseOutput(22050, 8, 1);
    StartAudioThread();
    ASSERT_TRUE(Sync.AudioReadySem.WaitFor(kPatience));
  }
  void TearDown() override {
    ShutdownPlayer();
    StopAudioThread();
    InstallMainDialog(nullptr);
    device_.reset();
    PlayLists.Reset();
    AudioTest::TearDown();
  }

  // A song of one row: it ends inside the first buffer.
  std::string Song(const std::string& name) {
    const std::string path = WriteSongOfRows(dir_.path(), 1);
    const std::string target = dir_.File(name);
    std::rename(path.c_str(), target.c_str());
    return target;
  }

  void WaitPlaying() {
    ASSERT_TRUE(WaitUntil([&] { return device_->Playing(); }));
  }
  // Lets the device play the song to its end, as the device would.
  void PlayToEnd() {
    WaitPlaying();
    EXPECT_TRUE(device_->RunToExit());
  }
  // Steps the device until the play of the current song has ended (after a skip was pressed
  // the playlist runs into its exit, or the player stops the device).
  void PlayUntilStopped() {
    WaitPlaying();
    for (int i = 0; i < 10000; ++i) {
      const PlaylistStep step = device_->Step();
      if (step.kind == PlaylistStep::kExit || step.kind == PlaylistStep::kIdle) return;
    }
    ADD_FAILURE() << "the song did not end";
  }
  void WaitThreadEnded() {
    ASSERT_TRUE(WaitUntil([] { return !PlayerThreadRunning(); }));
  }
  // Stop, then keep the device playing (as a real one would) until the player thread has ended:
  // a stop that lands while the next song is being set up ends it at its first buffer.
  void StopAndFinish() {
    PressStop();
    ASSERT_TRUE(WaitUntil([&] {
      if (device_->Playing()) device_->Step();
      return !PlayerThreadRunning();
    }));
  }

  std::unique_ptr<RecordingAudioDevice> device_;
  RecordingDialog dialog_;
};

// A one-entry list repeats until Stop, and Forward and Reverse both play it again; the scan
// timer runs while a song plays.
TEST_F(PlayerTest, OneEntryRepeats) {
  SetPlayList({Song("only.mod")});
  ASSERT_TRUE(PressPlay());
  PlayToEnd();
  ASSERT_TRUE(dialog_.WaitForSongs(2));
  PressForward();
  PlayUntilStopped();
  ASSERT_TRUE(dialog_.WaitForSongs(3));
  PressReverse();
  PlayUntilStopped();
  ASSERT_TRUE(dialog_.WaitForSongs(4));
  StopAndFinish();
  EXPECT_EQ(dialog_.Songs(), (std::vector<std::string>(4, "only.mod")));
  EXPECT_EQ(Flags.PlayerActive, 0u);
  const auto timers = dialog_.Timers();
  ASSERT_GE(timers.size(), 2u);
  EXPECT_EQ(timers[0], "start 1 20000");
  EXPECT_EQ(timers[1], "stop 1");
}

// The advance: Reverse goes back one (the first entry stays first), Reverse wins over Forward,
// and the list starts again after its last entry.
TEST_F(PlayerTest, ForwardReverseAndRepeat) {
  SetPlayList({Song("a.mod"), Song("b.mod"), Song("c.mod")});
  ASSERT_TRUE(PressPlay());
  PlayToEnd();  // a -> b
  ASSERT_TRUE(dialog_.WaitForSongs(2));
  PressReverse();
  PlayUntilStopped();  // b -> a
  ASSERT_TRUE(dialog_.WaitForSongs(3));
  PressReverse();
  PlayUntilStopped();  // a -> a
  ASSERT_TRUE(dialog_.WaitForSongs(4));
  PlayToEnd();  // a -> b
  ASSERT_TRUE(dialog_.WaitForSongs(5));
  PressForward();
  PressReverse();
  PlayUntilStopped();  // b -> a: Reverse wins
  ASSERT_TRUE(dialog_.WaitForSongs(6));
  PressForward();
  PlayUntilStopped();  // a -> b
  ASSERT_TRUE(dialog_.WaitForSongs(7));
  PressForward();
  PlayUntilStopped();  // b -> c
  ASSERT_TRUE(dialog_.WaitForSongs(8));
  PlayToEnd();  // c -> a
  ASSERT_TRUE(dialog_.WaitForSongs(9));
  StopAndFinish();
  EXPECT_EQ(dialog_.Songs(), (std::vector<std::string>{"a.mod", "b.mod", "a.mod", "a.mod", "b.mod",
                                                       "a.mod", "b.mod", "c.mod", "a.mod"}));
  EXPECT_EQ(Flags.SkipForward, 0u);
  EXPECT_EQ(Flags.SkipBack, 0u);
}

// When no entry loads the player cycles through the list, each failure showing its message,
// until Stop.
TEST_F(PlayerTest, NothingLoadsCyclesUntilStop) {
  ScriptedFrontEnd script;
  SetPlayList({dir_.File("gone1.mod"), dir_.File("gone2.mod")});
  ASSERT_TRUE(PressPlay());
  ASSERT_TRUE(WaitUntil([&] { return script.Boxes().size() >= 5; }));
  StopAndFinish();
  const auto boxes = script.Boxes();
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(boxes[i].text,
              "Cannot open input file." + dir_.File(i % 2 ? "gone2.mod" : "gone1.mod"));
  }
  EXPECT_TRUE(device_->Commands().empty()) << "no device is opened for a song that did not load";
}

// A new list chosen while a song plays: the song plays on, then play continues with the new
// list's second entry.
TEST_F(PlayerTest, NewListContinuesWithItsSecondEntry) {
  SetPlayList({Song("old.mod")});
  ASSERT_TRUE(PressPlay());
  WaitPlaying();
  SetPlayList({Song("x.mod"), Song("y.mod"), Song("z.mod")});
  PlayToEnd();
  ASSERT_TRUE(dialog_.WaitForSongs(2));
  StopAndFinish();
  EXPECT_EQ(dialog_.Songs(), (std::vector<std::string>{"old.mod", "y.mod"}));
}

// Stop pressed while the song is being set up ends it after its first buffer at the latest, and
// the thread ends.
TEST_F(PlayerTest, StopDuringSetUpEndsAfterTheFirstBuffer) {
  std::thread stopper;
  std::atomic<bool> stopStarted{false};
  device_->SetResults([&](const CommandRecord& r) -> uint32_t {
    if (r.message == MCI_OPEN && r.element != nullptr && !stopStarted) {
      stopper = std::thread([] { PressStop(); });
      stopStarted = true;
    }
    return 0;
  });
  SetPlayList({WriteSongOfRows(dir_.path(), 400)});
  ASSERT_TRUE(PressPlay());
  ASSERT_TRUE(WaitUntil([&] { return stopStarted.load(); }));
  stopper.join();
  // The stop's own post may be cleared before playback starts; then the song plays on until the
  // first buffer-done message (or the rewritten playlist) ends it. Count the buffers the device
  // plays before the end is signalled.
  size_t buffersBeforeEnd = 0;
  bool endSignalled = false;
  ASSERT_TRUE(WaitUntil([&] {
    if (!endSignalled && Sync.SongEndSem.IsPosted()) endSignalled = true;
    if (device_->Playing()) {
      const PlaylistStep step = device_->Step();
      if (!endSignalled && step.kind == PlaylistStep::kData) ++buffersBeforeEnd;
    }
    return !PlayerThreadRunning();
  }));
  EXPECT_LE(buffersBeforeEnd, 1u);
  EXPECT_EQ(Flags.PlayerActive, 0u);
}

// A stop that lands while the song loads still ends it when the device then fails to start
// playing (and so never reports): the player thread ends and a close does not hang.
TEST_F(PlayerTest, StopDuringLoadEndsASongWhosePlayFails) {
  const std::string path = dir_.File("late.mod");
  // The song is missing until the loader asks; the answer comes after Stop was pressed.
  struct StopThenRetry : MessageFrontEnd {
    std::string path;
    uint32_t ShowMessageBox(const MessageBoxRequest&) override {
      if (++boxes > 1) return MBID_CANCEL;  // the play's error box
      PressStop();
      std::rename(WriteSongOfRows(dir, 1).c_str(), path.c_str());
      return MBID_RETRY;
    }
    std::atomic<int> boxes{0};
    void Alarm() override {}
    std::string dir;
  } frontEnd;
  frontEnd.path = path;
  frontEnd.dir = dir_.path();
  InstallMessageFrontEnd(&frontEnd);
  device_->SetErrorText(MCIERR_PLAYBACK_FAILED, "The song could not be played");
  device_->SetResults([](const CommandRecord& r) -> uint32_t {
    return r.message == MCI_PLAY ? MCIERR_PLAYBACK_FAILED : 0;
  });
  SetPlayList({path});
  ASSERT_TRUE(PressPlay());
  WaitThreadEnded();
  InstallMessageFrontEnd(nullptr);
  EXPECT_EQ(frontEnd.boxes, 2) << "the open's Retry box and the play's error box";
  EXPECT_EQ(Flags.PlayerActive, 0u);
}

// A wave-audio device that cannot be opened shows the error box and ends the player thread,
// leaving the song loaded.
TEST_F(PlayerTest, DeviceThatCannotBeOpenedEndsTheThread) {
  ScriptedFrontEnd script;
  device_->SetErrorText(MCIERR_DEVICE_OPEN_FAILED, "The audio device could not be opened: none");
  device_->SetResults([](const CommandRecord& r) -> uint32_t {
    return r.message == MCI_OPEN && r.element != nullptr ? MCIERR_DEVICE_OPEN_FAILED : 0;
  });
  SetPlayList({Song("s.mod")});
  ASSERT_TRUE(PressPlay());
  WaitThreadEnded();
  const auto boxes = script.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "The audio device could not be opened: none OPEN");
  EXPECT_EQ(Flags.PlayerActive, 0u);
  EXPECT_EQ(corvina::Song.SongKind, SONG_MOD);
  EXPECT_FALSE(corvina::Song.ModHeader.empty()) << "the song stays loaded";
}

// Play refuses while a player thread runs (IDM_ALREADY_PLAYING) and with an empty list
// (IDM_NOTHING_TO_PLAY), and starts
// no second thread.
TEST_F(PlayerTest, PlayRefusals) {
  ScriptedFrontEnd script;
  EXPECT_FALSE(PressPlay());
  SetPlayList({Song("s.mod")});
  ASSERT_TRUE(PressPlay());
  WaitPlaying();
  EXPECT_FALSE(PressPlay());
  StopAndFinish();
  const auto boxes = script.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "there is nothing to play");
  EXPECT_EQ(boxes[1].text, "player is already playing");
  EXPECT_EQ(boxes[1].style, 0x0040u);
}

// The stress test's play lists: songs that end quickly (one missing), or songs that all fail
// to load: missing, cut inside the header, not a song of its extension's kind, a folder, an
// extension no reader takes.
struct StressCase {
  PlaybackMode mode;
  bool nothingLoads;
};

class PlayerStressTest : public PlayerTest, public ::testing::WithParamInterface<StressCase> {
 protected:
  std::vector<std::string> Songs() {
    if (!GetParam().nothingLoads) {
      return {Song("a.mod"), Song("b.mod"), WriteSongOfRows(dir_.path(), 90),
              dir_.File("gone.mod")};
    }
    std::vector<uint8_t> song = ReadFile(Song("whole.mod"));
    WriteFile(dir_.File("cut.mod"), {song.begin(), song.begin() + 600});
    WriteFile(dir_.File("not-scrm.s3m"), song);
    WriteFile(dir_.File("tune.xm"), song);
    std::filesystem::create_directory(dir_.File("folder.mod"));
    return {dir_.File("gone.mod"), dir_.File("cut.mod"), dir_.File("not-scrm.s3m"),
            dir_.File("folder.mod"), dir_.File("tune.xm")};
  }
};

// Random presses of every control and new play lists from several threads, then a close: no
// crash, no deadlock, and every thread gone at the end; in both playback modes, with songs that
// end quickly and with lists of which nothing loads.
TEST_P(PlayerStressTest, StressFromSeveralThreads) {
  ScriptedFrontEnd script;
  Playback.Mode = GetParam().mode;
  const std::vector<std::string> songs = Songs();
  SetPlayList(songs);
  std::atomic<bool> done{false};
  std::thread deviceThread([&] {
    while (!done) {
      if (device_->Playing()) {
        device_->Step();
      } else {
        std::this_thread::sleep_for(50us);
      }
    }
  });
  std::vector<std::thread> actors;
  for (unsigned seed = 1; seed <= 3; ++seed) {
    actors.emplace_back([&, seed] {
      unsigned state = seed;
      const auto end = std::chrono::steady_clock::now() + 2s;
      while (std::chrono::steady_clock::now() < end) {
        state = state * 1103515245u + 12345u;
        switch ((state >> 16) % 11) {
          case 0:
            PressPlay();
            break;
          case 1:
            PressStop();
            break;
          case 2:
            PressForward();
            break;
          case 3:
            PressReverse();
            break;
          case 4:
            PressScan();
            break;
          case 5:
            PressPause();
            break;
          case 6:
            PressResume();
            break;
          case 7:
            ScanTimerTick();
            break;
          case 8:
            SetOutputVolume((state >> 8) % 101);
            break;
          case 9:
            SetPlayList({songs[(state >> 4) % songs.size()], songs[(state >> 8) % songs.size()]});
            break;
          default:
            PressPlay();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds((state >> 20) % 500));
      }
    });
  }
  for (std::thread& t : actors) t.join();
  ShutdownPlayer();
  StopAudioThread();
  done = true;
  deviceThread.join();
  EXPECT_FALSE(PlayerThreadRunning());
  EXPECT_FALSE(AudioThreadRunning());
  EXPECT_EQ(Flags.PlayerActive, 0u);
  if (GetParam().nothingLoads) {
    const auto boxes = script.Boxes();
    EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [](const MessageBoxRequest& box) {
      return box.message == "Cannot open input file.";
    })) << "the failing songs were tried";
  }
}

INSTANTIATE_TEST_SUITE_P(ModesAndLists, PlayerStressTest,
                         ::testing::Values(StressCase{PlaybackMode::Exact, false},
                                           StressCase{PlaybackMode::Tracker, false},
                                           StressCase{PlaybackMode::Exact, true},
                                           StressCase{PlaybackMode::Tracker, true}),
                         [](const ::testing::TestParamInfo<StressCase>& test) {
                           return std::string(test.param.mode == PlaybackMode::Exact ? "Exact"
                                                                                     : "Tracker") +
                                  (test.param.nothingLoads ? "NothingLoads" : "Playable");
                         });

// The total shown while a song plays is predicted in the background and is what the device
// then plays, to the byte: songs that end within the buffer ring, in its first buffer (100 rows
// in stereo end in the 33rd buffer, which the device plays too) and in its last.
TEST_F(PlayerTest, PredictedTotalIsWhatTheDevicePlays) {
  for (uint32_t rows : {1u, 64u, 99u, 100u}) {
    const std::string path = WriteSongOfRows(dir_.path(), rows);
    SetPlayList({path});
    PlayLists.Repeat = false;
    device_->ClearPlayed();
    ASSERT_TRUE(PressPlay());
    WaitPlaying();
    ASSERT_TRUE(WaitUntil([] { return SongTotalMicroseconds().has_value(); })) << rows;
    const uint64_t total = *SongTotalMicroseconds();
    EXPECT_TRUE(device_->RunToExit());
    WaitThreadEnded();
    EXPECT_FALSE(SongTotalMicroseconds().has_value()) << "no song plays";
    uint64_t bytes = 0;
    for (const PlayedData& played : device_->Played()) bytes += played.bytes.size();
    // 22050 Hz, 8 bits, in the channels the device took.
    EXPECT_EQ(total, bytes * 1000000 / (22050 * Playback.OutputChannels)) << rows << " rows";
  }
}

}  // namespace
}  // namespace corvina::test
