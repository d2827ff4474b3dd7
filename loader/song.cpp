#include "loader/song.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "loader/readers.h"

namespace corvina {

LoadedSong Song;

void LoadedSong::Reset() {
  UnloadSong();
  SongKind = SONG_NONE;
  ChannelCount = 0;
  InitialSpeed = 0;
  InitialTempo = 0;
  SongFileName.clear();
  MtmOrders.fill(0);
  MtmSampleCount = 0;
  S3mInstrumentCount = 0;
  Shortfall = {};
}

std::string DescribeShortfall(const LoadShortfall& s) {
  std::string parts;
  auto add = [&parts](const std::string& part) {
    if (!parts.empty()) parts += ", ";
    parts += part;
  };
  const std::string of = " of " + std::to_string(s.SampleCount);
  if (s.SamplesCutShort != 0) {
    add(std::to_string(s.SamplesCutShort) + of +
        (s.SamplesCutShort == 1 ? " samples is cut short" : " samples are cut short"));
  }
  if (s.SamplesMissing != 0) {
    add(std::to_string(s.SamplesMissing) + of +
        (s.SamplesMissing == 1 ? " samples has no data" : " samples have no data"));
  }
  if (s.PatternsCutShort != 0) {
    add(std::to_string(s.PatternsCutShort) +
        (s.PatternsCutShort == 1 ? " pattern is cut short" : " patterns are cut short"));
  }
  return parts.empty() ? parts : parts + ": the file ends early";
}

namespace {

template <typename T>
void Release(T& holding) {
  T().swap(holding);
}

}  // namespace

void UnloadSong() {
  LoadedSong& s = Song;
  // S3M holdings.
  Release(s.S3mHeader);
  Release(s.S3mOrders);
  Release(s.S3mInstrumentPointers);
  Release(s.S3mPatternPointers);
  Release(s.S3mInstruments);
  Release(s.S3mSamples);
  Release(s.S3mPackedPatterns);
  Release(s.S3mPatterns);
  // MTM holdings (the order table is part of the state, not a block).
  Release(s.MtmHeader);
  Release(s.MtmSampleRecords);
  Release(s.MtmTracks);
  Release(s.MtmSequence);
  Release(s.MtmComment);
  Release(s.MtmSamples);
  // MOD holdings.
  Release(s.ModPatterns);
  Release(s.ModHeader);
  for (Block& b : s.ModSamples) Release(b);
}

std::string SongExtension(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  return std::string(path.substr(dot + 1, 3));
}

int LoadSong(std::string_view path) {
  Song.SongFileName.assign(path);
  Song.Shortfall = {};
  if (path.empty()) return 1;
  std::string ext = SongExtension(path);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  try {
    if (ext == "S3M") return ReadS3mFile();
    if (ext == "MTM") return ReadMtmFile();
    if (ext == "MOD") return ReadModFile();
  } catch (const std::bad_alloc&) {
    return 1;  // what was held so far is released by the UnloadSong that always follows
  }
  return 1;
}

}  // namespace corvina
