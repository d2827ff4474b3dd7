// Writes the fixture songs of the golden render table into a folder.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "tests/fixtures/file_bytes.h"
#include "tests/fixtures/fixture_songs.h"

int main(int argc, char** argv) {
  // Exactly one argument, the output folder, is accepted; a wrong count exits with status 2, kept
  // apart from status 1, which reports an exception thrown while creating the folder or writing a
  // song.
  if (argc != 2) {
    std::fprintf(stderr, "usage: corvina-golden-songs FOLDER\n");
    return 2;
  }
  try {
    // Creates the folder and any missing parent folders.
    std::filesystem::create_directories(argv[1]);
    for (const auto& song : corvina::test::GoldenFixtureSongs()) {
      corvina::test::WriteBytes((std::filesystem::path(argv[1]) / song.name).string(), song.bytes);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvina-golden-songs: %s\n", e.what());
    return 1;
  }
  return 0;
}
