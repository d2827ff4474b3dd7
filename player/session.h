// One player session: how a front end (the window, the terminal player) starts the player's
// shared machinery and how it ends it, in the one order that is safe.
#pragma once

#include <cstdint>
#include <optional>

#include "core/main_dialog.h"
#include "core/playback.h"

namespace corvina {

// Settings chosen for this run (on the command line): stored in the settings record as the
// window's controls store them, so they are also written back.
struct SettingsOverrides {
  uint32_t sampleRate = 0;  // 44100, 22050 or 11025; 0 keeps the stored rate
  std::optional<bool> output16Bit;
  std::optional<PlaybackMode> mode;
};

// Clears the player's flags, reads the settings file (created with the defaults when missing)
// into a fresh record, stores `overrides` in it, applies it to the playback settings, computes
// the row length, empties the position ring, installs `dialog` as the main dialog and starts
// the audio thread (which starts the display thread).
void StartPlayerSession(MainDialogSink* dialog, const SettingsOverrides& overrides = {});

// Stops the player and waits for its thread, ends the audio and display threads, uninstalls the
// main dialog, writes the settings back and frees the record, the play list and the position
// ring. The front end first makes sure nothing waits on it any more: its sends return at once
// and its message boxes are answered, since the stopping threads may still deliver to it.
void StopPlayerSession();

}  // namespace corvina
