// SDL2's audio functions, loaded from libSDL2 the first time sound is needed. Programs that only
// render (corvina-cli render and info) then never load SDL, PulseAudio and ALSA, which would
// cost more start-up time than rendering a short song.
#pragma once

#include <SDL.h>

#include <string>

namespace corvina {

struct SdlLibrary {
  int(SDLCALL* InitSubSystem)(Uint32 flags);
  void(SDLCALL* QuitSubSystem)(Uint32 flags);
  const char*(SDLCALL* GetError)();
  SDL_AudioDeviceID(SDLCALL* OpenAudioDevice)(const char* device, int isCapture,
                                              const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                                              int allowedChanges);
  void(SDLCALL* CloseAudioDevice)(SDL_AudioDeviceID dev);
  void(SDLCALL* PauseAudioDevice)(SDL_AudioDeviceID dev, int pauseOn);
};

// The loaded functions, or nullptr with the reason in `reason` when libSDL2 or one of them cannot
// be found. Loads once per process; safe from any thread.
const SdlLibrary* LoadSdl(std::string* reason = nullptr);

}  // namespace corvina
