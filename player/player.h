// The player: the play list, the player thread that walks it, and the controls both front ends
// (the window and the terminal player) call. Every control is called on the front end's own
// thread (the main thread) unless it says otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/playback.h"

namespace corvina {

inline constexpr uint32_t SCAN_TIMER_ID = 1;
inline constexpr uint32_t SCAN_INTERVAL_MS = 20000;

struct PlayListState {
  // PlayList and PlayListCount change together under Lock; the player thread copies an entry
  // under it, so a new list may be chosen at any time.
  mutable std::mutex Lock;
  std::vector<std::string> PlayList;
  std::atomic<uint32_t> PlayListCount{0};
  std::atomic<uint32_t> PlayListIndex{0};
  // After the last entry the list starts again; a front end that plays it once clears this.
  std::atomic<bool> Repeat{true};
  // What the window shows; written by the player thread, read on UM_SONGINFO, under Lock.
  std::string CurrentFileName;
  std::string SongTitle;

  void Reset();
};
extern PlayListState PlayLists;

// Replaces the play list (the file dialog's choice) and sets PlayListIndex to 0.
void SetPlayList(std::vector<std::string> paths);
// Frees the play list; PlayListIndex is left as it is.
void FreePlayList();
// Copies of the texts the window shows.
std::string CurrentFileNameText();
std::string SongTitleText();

// Play: refused with IDM_ALREADY_PLAYING while a player thread runs or a song is active, with
// IDM_NOTHING_TO_PLAY when the play list is empty (no box when `showRefusal` is false: keys, media
// keys, a second launch); otherwise clears StopPressed and Stopping and starts the player thread.
// True when a thread was started.
bool PressPlay(bool showRefusal = true);
// Stop: sets StopPressed and runs the stop request.
void PressStop();
void PressForward();  // sets SkipForward
void PressReverse();  // sets SkipBack
bool PressScan();     // toggles ScanMode; returns the new state
void PressPause();    // pauses the device
void PressResume();   // resumes the device
// True from a Pause while a song is active until Resume, Stop or the start of the next song
// (each song plays on a freshly opened device).
bool PlaybackPaused();
// A tick of the scan timer: sets SkipForward while ScanMode is on.
void ScanTimerTick();
// The volume slider: stores OutputVolume and sends it to the device while a song is active.
void SetOutputVolume(uint32_t volume);
// The playback-mode control: stores the mode in the playback settings and the record; the
// engine takes it when the next song starts.
void SetPlaybackMode(PlaybackMode mode);

// Seconds of the current song heard so far, from the position the device has played.
uint32_t ElapsedSeconds();
// The current song's predicted playing time, once the background measurement has it (never
// for a song that plays on past the measuring cap).
std::optional<uint64_t> SongTotalMicroseconds();
// The time shown while a song plays: "1:23 / 4:56", or "1:23" while the total is not known.
std::string PlayTimeText();
// A playing time as minutes and seconds, "m:ss" ("0:05", "4:56", "75:00").
std::string TimeText(uint32_t seconds);

// The stop request: ends the song at once; the player thread tears it down and ends.
void StopPlayer();
// True while a player thread exists (from Play until it has ended).
bool PlayerThreadRunning();
// For closing: stops the player, waits until the player thread has ended and stops measuring
// playing times. A loader message box still open is answered by the front end's own close
// handling.
void ShutdownPlayer();

}  // namespace corvina
