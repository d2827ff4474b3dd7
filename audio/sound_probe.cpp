/*
 * Checks for a usable sound card: it starts SDL's audio subsystem, opens the default output in a
 * small 8-bit mono format, and closes it again. The subsystem is quit whenever it was started.
 */
#include "audio/sound_probe.h"

#include "audio/sdl_library.h"

namespace corvina {

bool SoundDeviceAvailable(std::string* reason) {
  const SdlLibrary* sdl = LoadSdl(reason);
  if (sdl == nullptr) return false;
  if (sdl->InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (reason != nullptr) *reason = sdl->GetError();
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = 22050;
  want.format = AUDIO_U8;
  want.channels = 1;
  want.samples = 1024;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID id = sdl->OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0 && reason != nullptr) *reason = sdl->GetError();
  if (id != 0) sdl->CloseAudioDevice(id);
  sdl->QuitSubSystem(SDL_INIT_AUDIO);
  return id != 0;
}

}  // namespace corvina
