// Writes the hand-made hostile inputs into DIR/<kind>/<name> (the hostile-inputs target writes
// them into tests/data/hostile). Files already there, such as kept crash inputs, stay.
#include <cstdio>
#include <filesystem>

#include "tests/fixtures/file_bytes.h"
#include "tests/fixtures/hostile_songs.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::vector<corvina::test::HostileInput> inputs = corvina::test::HostileInputs();
  for (const corvina::test::HostileInput& input : inputs) {
    const fs::path dir = fs::path(argv[1]) / input.kind;
    fs::create_directories(dir);
    corvina::test::WriteBytes((dir / input.name).string(), input.bytes);
  }
  std::printf("%zu hostile inputs written under %s\n", inputs.size(), argv[1]);
  return 0;
}
