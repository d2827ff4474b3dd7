// corvina: the player's window.
#include <cstdio>
#include <cstring>

#include "ui/startup.h"

int main(int argc, char** argv) {
  // Answered before any window exists, also without a display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("corvina %s\n", CORVINA_VERSION);
    return 0;
  }
  return corvina::RunCorvina(argc, argv);
}
