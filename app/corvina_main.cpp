// corvina: the player's window.
#include "ui/startup.h"

int main(int argc, char** argv) {
  return corvina::RunCorvina(argc, argv);
}
