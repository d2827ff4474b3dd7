// Writes the songs the song fuzz targets start from into DIR/mod, DIR/s3m and DIR/mtm: the
// fixture songs of the golden table and more of their random songs, every one made by the
// tests' writers (no real song's bytes, so no input a fuzzer derives from them carries any).
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/fixtures/file_bytes.h"
#include "tests/fixtures/fixture_songs.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace corvina::test;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const fs::path dir = argv[1];
  auto write = [&dir](const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path kind = dir / fs::path(name).extension().string().substr(1);
    fs::create_directories(kind);
    WriteBytes((kind / name).string(), bytes);
  };
  for (const FixtureSong& song : GoldenFixtureSongs()) write(song.name, song.bytes);
  for (uint32_t seed = 10; seed < 14; ++seed) {
    write("random-" + std::to_string(seed) + ".s3m", RandomS3m(seed));
    write("random-" + std::to_string(seed) + ".mtm", RandomMtm(seed));
  }
  write("random-8chn.mod", RandomMod("8CHN", 8, 20));
  write("random-2chn.mod", RandomMod("2CHN", 2, 21));
  write("random-flt4.mod", RandomMod("FLT4", 4, 22));
  return 0;
}
