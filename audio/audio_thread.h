// The audio thread: it owns the audio window, a message queue that receives every notification
// of the devices, and turns them into refills, display wake-ups and the end of a song.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvina {

inline constexpr size_t AUDIO_THREAD_STACK = 49152;
inline constexpr uint32_t AUDIO_WINDOW_ID = 1002;

// Starts AudioThread once the main window is set up; does nothing while PlayerActive is set
// or while an audio thread runs.
void StartAudioThread();
// The thread's body: creates the audio window (which starts the display thread), posts
// AudioReadySem, raises its priority and handles messages until WM_QUIT; then ends the display
// thread's loop (DisplayQuit, DisplaySem) and signals the song's end. If the window cannot be
// created it posts UM_INITFAILED to the main dialog.
void AudioThread();
// The audio window's reaction to one message (WM_CREATE, MM_MCINOTIFY, MM_MCIPOSITIONCHANGE,
// MM_MCIPLAYLISTMESSAGE); others are ignored. Runs on the audio thread. Returns 0.
uint32_t AudioWindowProc(uint32_t message, uint32_t param1, uint32_t param2);
// For closing: posts WM_QUIT to the audio window and waits until the audio thread and the
// display thread have ended, so no refill runs and no notification is handled afterwards.
// The display thread's last pass sends to the main dialog: the caller must not be the thread
// that handles those sends unless the main dialog's sink no longer waits for it.
void StopAudioThread();
// True from StartAudioThread until the audio thread has ended.
bool AudioThreadRunning();

}  // namespace corvina
