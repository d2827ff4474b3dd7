#include "audio/audio_thread.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "audio/buffer_pool.h"
#include "audio/device_state.h"
#include "audio/display_thread.h"
#include "audio/mci.h"
#include "audio/wave_device.h"
#include "core/main_dialog.h"
#include "core/playback.h"
#include "core/player_flags.h"
#include "core/sync.h"

namespace corvina {

namespace {
std::mutex gThreadLock;  // guards gThread
Thread gThread;
std::atomic<bool> gRunning{false};

// Diagnostic lines for developers only.
bool DebugOutput() {
  static const bool on = std::getenv("CORVINA_DEBUG") != nullptr;
  return on;
}

void HandleNotify(uint32_t param1, uint32_t param2) {
  const uint32_t code = param1 & 0xFFFF;
  const uint32_t userParm = param1 >> 16;
  const uint32_t command = param2 >> 16;
  if (command != MCI_PLAY) return;
  if (code == MCI_NOTIFY_SUCCESSFUL) {
    if (userParm == PLAY_USER_PARM) {
      if (DebugOutput()) std::fputs("*******object window\n", stderr);
      SignalSongEnd();
    }
  } else if (code > MCI_NOTIFY_ABORTED) {
    ShowMciError(code, MCI_NAME_PLAY);
    ResumePlayback();
  }
}
}  // namespace

uint32_t AudioWindowProc(uint32_t message, uint32_t param1, uint32_t param2) {
  switch (message) {
    case WM_CREATE:
      Sync.DisplaySem.Reset();
      Flags.DisplayQuit = 0;
      StartDisplayThread();
      Sync.DisplaySem.Post();
      break;
    case MM_MCINOTIFY:
      HandleNotify(param1, param2);
      break;
    case MM_MCIPOSITIONCHANGE: {
      // In unsigned 32-bit arithmetic with these truncations, wrapping in a long song.
      uint32_t played = ((param2 / 100) * Playback.SampleRate / 3000) * 100;
      if (Playback.Output16Bit != 0) played *= 2;
      Device.PlayedPosition = played;
      Device.PlayedTime = param2;
      Sync.DisplaySem.Post();
      break;
    }
    case MM_MCIPLAYLISTMESSAGE:
      // Each song opens its own device: a message that a closed device left in the queue
      // names a buffer of an earlier song, and refilling that buffer now would replace music
      // of the song being set up or played.
      if ((param1 & 0xFFFF) != Device.WaveDeviceId.load()) break;
      RefillFromPlaylistMessage(param2);
      break;
    default:
      break;
  }
  return 0;
}

void AudioThread() {
  WindowQueue& window = AudioWindowQueue();
  const bool created = window.Open();
  if (created) {
    AudioWindowProc(WM_CREATE, 0, 0);
    Device.AudioWindow = &window;

    Sync.AudioReadySem.Reset();
    Sync.AudioReadySem.Post();
    RaiseThreadPriority();

    WindowMessage message;
    while (window.Get(message)) AudioWindowProc(message.message, message.param1, message.param2);
    Flags.DisplayQuit = 1;
    Sync.DisplaySem.Post();
    SignalSongEnd();
  } else {
    PostToMainDialog(UM_INITFAILED);
  }

  if (created) {
    Device.AudioWindow = nullptr;
    window.Close();
  }
  Sync.AudioReadySem.Post();
  Flags.PlayerActive = 0;
  gRunning = false;
}

void StartAudioThread() {
  if (Flags.PlayerActive != 0) return;
  std::lock_guard lock(gThreadLock);
  if (gRunning) return;
  gThread.Join();
  gRunning = true;
  if (!gThread.Start(AUDIO_THREAD_STACK, AudioThread)) gRunning = false;
}

void StopAudioThread() {
  std::lock_guard lock(gThreadLock);
  // The window may not exist yet when the thread has only just started.
  while (gRunning) {
    WindowQueue* window = Device.AudioWindow;
    if (window != nullptr && window->Post(WM_QUIT, 0, 0)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  gThread.Join();
  JoinDisplayThread();
}

bool AudioThreadRunning() {
  return gRunning;
}

}  // namespace corvina
