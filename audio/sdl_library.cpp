/*
 * Loads libSDL2 with dlopen on first use and looks up its six audio functions by name. The result
 * is kept in a function-local static, so every later call returns the same function table or the
 * same failure reason.
 */
#include "audio/sdl_library.h"

#include <dlfcn.h>

namespace corvina {
namespace {

struct Loaded {
  SdlLibrary functions{};
  std::string problem;  // empty when every function was found
};

template <typename F>
bool Find(void* handle, const char* name, F& function, std::string& problem) {
  function = reinterpret_cast<F>(dlsym(handle, name));
  if (function == nullptr) problem = std::string("libSDL2 has no ") + name;
  return function != nullptr;
}

Loaded Load() {
  Loaded loaded;
  // The library stays loaded for the life of the process: SDL's threads may outlive any scope.
  void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    loaded.problem = error != nullptr ? error : "libSDL2-2.0.so.0 cannot be loaded";
    return loaded;
  }
  // The && chain stops at the first name that is not found, so `problem` names only that function
  // and the pointers after it stay null.
  SdlLibrary& f = loaded.functions;
  std::string& p = loaded.problem;
  (void)(Find(handle, "SDL_InitSubSystem", f.InitSubSystem, p) &&
         Find(handle, "SDL_QuitSubSystem", f.QuitSubSystem, p) &&
         Find(handle, "SDL_GetError", f.GetError, p) &&
         Find(handle, "SDL_OpenAudioDevice", f.OpenAudioDevice, p) &&
         Find(handle, "SDL_CloseAudioDevice", f.CloseAudioDevice, p) &&
         Find(handle, "SDL_PauseAudioDevice", f.PauseAudioDevice, p));
  return loaded;
}

}  // namespace

const SdlLibrary* LoadSdl(std::string* reason) {
  // Initialised once by the C++ rules for static locals, even when several threads call at once. A
  // failed load is never retried.
  static const Loaded loaded = Load();
  if (!loaded.problem.empty()) {
    if (reason != nullptr) *reason = loaded.problem;
    return nullptr;
  }
  return &loaded.functions;
}

}  // namespace corvina
