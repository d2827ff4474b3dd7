#include "fuzz/fuzz_song.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "audio/buffer_pool.h"
#include "core/message_box.h"
#include "core/pitch_tables.h"
#include "core/playback.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "loader/song.h"
#include "player/settings.h"

namespace corvina::fuzz {
namespace {

// Answers every box Cancel without printing: the readers' Retry loops end at once.
class SilentFrontEnd final : public MessageFrontEnd {
 public:
  uint32_t ShowMessageBox(const MessageBoxRequest&) override { return MBID_CANCEL; }
  void Alarm() override {}
};

// A private folder for the files the inputs are written to, removed at exit.
const std::string& WorkDir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/corvina-fuzz-XXXXXX";
    const char* made = mkdtemp(tmpl);
    static SilentFrontEnd silent;
    InstallMessageFrontEnd(&silent);
    BuildPitchTables();
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return dir;
}

bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

int RenderBuffers(bool sixteen, uint32_t channels, uint32_t rate) {
  Playback.SampleRate = rate;
  Playback.OutputChannels = channels;
  Playback.Output16Bit = sixteen ? 1 : 0;
  const EngineContext context{Song, Engine, PlaybackFormat()};
  if (!CanRender(Song) || !PrepareSongForRendering(context)) return 0;
  static std::vector<uint8_t> buffer(AUDIO_BUFFER_SIZE);
  int rendered = 0;
  for (int i = 0; i < kBuffersPerFormat; ++i) {
    ++rendered;
    if (RenderSong(context, buffer.data()) != 0) break;
  }
  return rendered;
}

}  // namespace

int PlaySongBytes(const uint8_t* data, size_t size, const std::string& extension) {
  const std::string path = WorkDir() + "/input." + extension;
  if (!WriteInput(path, data, size)) return 0;
  int rendered = 0;
  if (LoadSong(path) == 0) {
    rendered += RenderBuffers(false, 1, 11025);
    rendered += RenderBuffers(true, 2, 44100);
  }
  UnloadSong();
  Engine.Instruments.clear();
  Engine.Voices.clear();
  std::remove(path.c_str());
  return rendered;
}

void ReadSettingsBytes(const uint8_t* data, size_t size) {
  Settings.FileName = WorkDir() + "/CORVINA.CFG";
  if (!WriteInput(Settings.FileName, data, size)) return;
  Settings.Record.reset();
  ReadSettings();
  ApplySettings();
  ComputeRowLength();
  WriteSettings();
  Settings.Record.reset();
  std::remove(Settings.FileName.c_str());
}

}  // namespace corvina::fuzz
