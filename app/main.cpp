/*
 * Entry point of the command-line program; all work goes through CliMain.
 */
#include "app/cli.h"

int main(int argc, char** argv) {
  return corvina::cli::CliMain(argc, argv);
}
