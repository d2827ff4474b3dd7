#include "player/player.h"

#include <optional>
#include <utility>

#include "audio/buffer_pool.h"
#include "audio/device_state.h"
#include "audio/mci.h"
#include "audio/wave_device.h"
#include "core/main_dialog.h"
#include "core/message_box.h"
#include "core/playback.h"
#include "core/player_flags.h"
#include "core/sync.h"
#include "core/text.h"
#include "engine/engine_state.h"
#include "loader/song.h"
#include "player/settings.h"
#include "player/song_timing.h"
#include "res/corvina.h"

namespace corvina {

PlayListState PlayLists;

namespace {

constexpr size_t kPlayerStackBytes = 114688;

// The player thread itself: tracked apart from PlayerActive, which is clear between songs.
std::mutex gThreadLock;  // guards gPlayerThread
Thread gPlayerThread;
std::atomic<bool> gThreadRunning{false};
std::atomic<bool> gPaused{false};

// The song playing and the format it plays in, for its predicted total.
std::mutex gTimedLock;
std::optional<std::pair<std::string, OutputFormat>> gTimedSong;

void SetTimedSong(std::optional<std::pair<std::string, OutputFormat>> song) {
  std::lock_guard lock(gTimedLock);
  gTimedSong = std::move(song);
}

// Predicts the song that starts now, in the format it plays in, then the list's other songs
// in the order they come.
void MeasureFrom(const std::string& path, uint32_t index) {
  OutputFormat format = PlaybackFormat();
  format.Mode = Song.LoadedFor;
  std::vector<std::string> paths{path};
  {
    std::lock_guard lock(PlayLists.Lock);
    const size_t count = PlayLists.PlayList.size();
    for (size_t n = 1; n < count; ++n) paths.push_back(PlayLists.PlayList[(index + n) % count]);
  }
  SetTimedSong(std::make_pair(path, format));
  SongTimes.Measure(paths, format);
}

void SetShownTexts(std::string fileName, std::optional<std::string> title) {
  std::lock_guard lock(PlayLists.Lock);
  PlayLists.CurrentFileName = std::move(fileName);
  if (title) PlayLists.SongTitle = std::move(*title);
}

// Ends the thread the way every exit of the player does: the window learns about it, the mutex
// is released and PlayerActive cleared.
void EndPlayerThread(std::unique_lock<std::mutex>& mutex, bool postSongInfo) {
  gPaused = false;
  if (postSongInfo) PostToMainDialog(UM_SONGINFO);
  if (mutex.owns_lock()) mutex.unlock();
  Flags.PlayerActive = 0;
}

void PlayerThread() {
  Flags.PlayerActive = 1;
  Flags.SkipForward = 0;
  Flags.StopPressed = 0;
  Flags.SkipBack = 0;
  PlayLists.PlayListIndex = 0;
  if (Flags.Stopping) {
    Flags.Stopping = 0;
    Flags.PlayerActive = 0;
    return;
  }

  std::unique_lock mutex(Sync.PlayerMutex);
  for (;;) {
    // Loop head: a refill waiting for the mutex may run between songs (it finds refills
    // blocked); one that comes later is for a closed device and is ignored by the audio window.
    mutex.unlock();
    mutex.lock();
    Flags.RefillBlocked = 1;

    bool loaded = false;
    std::string path;
    bool haveEntry = false;
    uint32_t entryIndex = 0;
    {
      std::lock_guard lock(PlayLists.Lock);
      const uint32_t index = PlayLists.PlayListIndex;
      if (index < PlayLists.PlayList.size()) {
        path = PlayLists.PlayList[index];
        entryIndex = index;
        PlayLists.CurrentFileName = path;
        haveEntry = true;
      }
    }
    if (haveEntry) {
      ComputeRowLength();
      loaded = LoadSong(path) == 0;
    }

    if (loaded) {
      if (OpenAudioDevice() != 0) {
        // The device error has been shown; the song stays loaded.
        EndPlayerThread(mutex, false);
        return;
      }
      Device.PlayedTime = 0;
      MeasureFrom(path, entryIndex);
      SetShownTexts(path, Cp437ToUtf8(Song.Title));
      PostToMainDialog(UM_SONGINFO);
      Flags.PlayerActive = 1;
      const bool prepared = PrepareAudioBuffers(AUDIO_BUFFER_COUNT) == 0;
      if (prepared) {
        StartMainDialogTimer(SCAN_TIMER_ID, SCAN_INTERVAL_MS);
        Sync.AudioReadySem.Wait();
        Sync.SongEndSem.Reset();
        Flags.RefillBlocked = 0;
        // A stop that came during the load or the set-up was cleared by the reset; it still
        // ends the song, also when the device cannot start playing and so never reports.
        if (Flags.Stopping) SignalSongEnd();
        mutex.unlock();
        gPaused = false;
        StartPlayback();
        Sync.SongEndSem.Wait();
        mutex.lock();
        Flags.RefillBlocked = 1;
      } else {
        // Never play a playlist whose buffers are missing: skip the song.
        ShowMessage(res::IDM_NO_MEMORY, path, MB_OK | MB_ERROR, true);
      }
      Engine.ActiveChannels = 0;
      Engine.SongLength = 1;
      CloseAudioDevices();  // the buffers go only once the device no longer reads them
      ReleaseAudioBuffers(AUDIO_BUFFER_COUNT);
      Flags.PlayerActive = 0;
      SetTimedSong(std::nullopt);
      SetShownTexts(std::string(), std::string());
      StopMainDialogTimer(SCAN_TIMER_ID);
      Engine.ClearPositionRing();
      Sync.DisplaySem.Post();
      if (Flags.StopPressed || Flags.Stopping) {
        UnloadSong();
        EndPlayerThread(mutex, true);
        return;
      }
    }

    UnloadSong();
    if (Flags.Stopping) break;

    // Advance: Reverse wins over Forward; the first entry stays first; the list repeats.
    const uint32_t i = PlayLists.PlayListIndex;
    Flags.SkipForward = 0;
    uint32_t next = i + 1;
    if (Flags.SkipBack) {
      next = i > 0 ? i - 1 : i;
      Flags.SkipBack = 0;
    }
    const uint32_t count = PlayLists.PlayListCount;
    if (next < count) {
      PlayLists.PlayListIndex = next;
    } else if (count != 0 && PlayLists.Repeat) {
      PlayLists.PlayListIndex = 0;
    } else {
      break;
    }
  }
  EndPlayerThread(mutex, true);
}

}  // namespace

void PlayListState::Reset() {
  std::lock_guard lock(Lock);
  PlayList.clear();
  PlayListCount = 0;
  PlayListIndex = 0;
  Repeat = true;
  CurrentFileName.clear();
  SongTitle.clear();
}

void SetPlayList(std::vector<std::string> paths) {
  std::lock_guard lock(PlayLists.Lock);
  PlayLists.PlayList = std::move(paths);
  PlayLists.PlayListCount = static_cast<uint32_t>(PlayLists.PlayList.size());
  PlayLists.PlayListIndex = 0;
  SongTimes.Cancel();  // the old list's songs are no longer wanted
}

void FreePlayList() {
  std::lock_guard lock(PlayLists.Lock);
  PlayLists.PlayList.clear();
  PlayLists.PlayList.shrink_to_fit();
  PlayLists.PlayListCount = 0;
}

std::string CurrentFileNameText() {
  std::lock_guard lock(PlayLists.Lock);
  return PlayLists.CurrentFileName;
}

std::string SongTitleText() {
  std::lock_guard lock(PlayLists.Lock);
  return PlayLists.SongTitle;
}

bool PlayerThreadRunning() {
  return gThreadRunning.load();
}

bool PressPlay(bool showRefusal) {
  uint32_t refusal = 0;
  {
    std::lock_guard lock(gThreadLock);
    if (Flags.PlayerActive || gThreadRunning) {
      refusal = res::IDM_ALREADY_PLAYING;
    } else if (PlayLists.PlayListCount == 0) {
      refusal = res::IDM_NOTHING_TO_PLAY;
    } else {
      Flags.StopPressed = 0;
      Flags.Stopping = 0;
      gPlayerThread.Join();  // a thread that has ended is joined before the next one starts
      gThreadRunning = true;
      const bool started = gPlayerThread.Start(kPlayerStackBytes, [] {
        PlayerThread();
        gThreadRunning = false;
      });
      if (!started) gThreadRunning = false;
      return started;
    }
  }
  // Shown without the lock held: a box may wait for the user.
  if (showRefusal) ShowMessage(refusal, {}, MB_OK | MB_ICONHAND, true);
  return false;
}

void StopPlayer() {
  Flags.Stopping = 1;
  Flags.RefillBlocked = 1;
  EndPlaylistNow(AUDIO_BUFFER_COUNT);
  StopPlayback();
  SignalSongEnd();
}

void PressStop() {
  Flags.StopPressed = 1;
  gPaused = false;
  StopPlayer();
}

void PressForward() {
  Flags.SkipForward = 1;
}
void PressReverse() {
  Flags.SkipBack = 1;
}

bool PressScan() {
  const uint32_t on = Flags.ScanMode ? 0u : 1u;
  Flags.ScanMode = on;
  return on != 0;
}

void PressPause() {
  PausePlayback();
  if (Flags.PlayerActive) gPaused = true;
}
void PressResume() {
  ResumePlayback();
  gPaused = false;
}
bool PlaybackPaused() {
  return gPaused;
}

void ScanTimerTick() {
  if (Flags.ScanMode) Flags.SkipForward = 1;
}

void SetOutputVolume(uint32_t volume) {
  Playback.OutputVolume = volume;
  if (Settings.Record) Settings.Record->OutputVolume = volume;
  if (Flags.PlayerActive) SetWaveVolume(volume);
}

uint32_t ElapsedSeconds() {
  return Device.PlayedTime / MMTIME_PER_SECOND;
}

std::optional<uint64_t> SongTotalMicroseconds() {
  std::optional<std::pair<std::string, OutputFormat>> song;
  {
    std::lock_guard lock(gTimedLock);
    song = gTimedSong;
  }
  if (!song) return std::nullopt;
  const std::optional<SongLength> length = SongTimes.Lookup(song->first, song->second);
  if (!length || length->state != SongLength::State::Known) return std::nullopt;
  return length->microseconds;
}

std::string PlayTimeText() {
  std::string text = TimeText(ElapsedSeconds());
  if (const std::optional<uint64_t> total = SongTotalMicroseconds()) {
    text += " / " + TimeText(static_cast<uint32_t>(*total / 1000000));
  }
  return text;
}

std::string TimeText(uint32_t seconds) {
  const uint32_t s = seconds % 60;
  return std::to_string(seconds / 60) + (s < 10 ? ":0" : ":") + std::to_string(s);
}

void SetPlaybackMode(PlaybackMode mode) {
  Playback.Mode = mode;
  if (Settings.Record) Settings.Record->PlaybackModeByte = mode == PlaybackMode::Exact ? 1 : 0;
}

void ShutdownPlayer() {
  StopPlayer();
  {
    std::lock_guard lock(gThreadLock);
    gPlayerThread.Join();
  }
  // Once no player thread can ask for more; a song being measured is abandoned at once.
  SongTimes.Stop();
}

}  // namespace corvina
