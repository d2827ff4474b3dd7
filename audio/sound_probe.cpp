#include "audio/sound_probe.h"

#include <SDL.h>

namespace corvina {

bool SoundDeviceAvailable(std::string* reason) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (reason != nullptr) *reason = SDL_GetError();
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = 22050;
  want.format = AUDIO_U8;
  want.channels = 1;
  want.samples = 1024;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0 && reason != nullptr) *reason = SDL_GetError();
  if (id != 0) SDL_CloseAudioDevice(id);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return id != 0;
}

}  // namespace corvina
