#include "player/session.h"

#include <memory>

#include "audio/audio_thread.h"
#include "audio/buffer_pool.h"
#include "core/message_box.h"
#include "core/player_flags.h"
#include "engine/engine_state.h"
#include "player/player.h"
#include "player/settings.h"

namespace corvina {

void StartPlayerSession(MainDialogSink* dialog, const SettingsOverrides& overrides) {
  Flags.PlayerActive = 0;
  Flags.ScanMode = 0;

  Settings.Record = std::make_unique<PlayerSettings>();
  ReadSettings();
  PlayerSettings& record = *Settings.Record;
  if (overrides.sampleRate != 0) record.SampleRate = overrides.sampleRate;
  if (overrides.output16Bit) record.Output16Bit = *overrides.output16Bit ? 1 : 0;
  if (overrides.mode) record.PlaybackModeByte = *overrides.mode == PlaybackMode::Exact ? 1 : 0;
  ApplySettings();
  ComputeRowLength();

  Flags.StopPressed = 0;
  Flags.Stopping = 0;
  Engine.RingWriteIndex = 0;
  Engine.ClearPositionRing();

  // The front end is the main dialog from here on: messages and boxes go to it.
  InstallMainDialog(dialog);
  Messages.MainDialogExists = dialog != nullptr;
  StartAudioThread();
}

void StopPlayerSession() {
  // The threads stop touching shared data before it is freed.
  ShutdownPlayer();
  StopAudioThread();
  InstallMainDialog(nullptr);
  Messages.MainDialogExists = false;
  WriteSettings();
  Settings.Record.reset();
  FreePlayList();
  Engine.ClearPositionRing();
}

}  // namespace corvina
