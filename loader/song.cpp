/*
 * Holds the song the program plays and the ways into a load. LoadSong and LoadSongFromMemory each
 * set up a SongFile, on disk or over bytes in memory, and pass it to ReadSong. ReadSong records
 * the name, clears the shortfall and notes the playback mode, then hands a SongReader to the S3M,
 * MTM or MOD reader chosen by the upper-cased extension. Unload frees every holding by swapping it
 * with an empty value. DescribeShortfall turns a load's counts into one line for the user.
 */
#include "loader/song.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "core/message_box.h"
#include "loader/readers.h"
#include "loader/song_file.h"

namespace corvina {

// The song that LoadSong(path) fills and UnloadSong releases.
LoadedSong Song;

void LoadedSong::Reset() {
  *this = LoadedSong{};
}

// Joins the nonzero counts with ", " and adds the reason once at the end; SamplesMissing 1 of 31
// with PatternsCutShort 2 gives "1 of 31 samples has no data, 2 patterns are cut short: the file
// ends early".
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
  // With every count zero the result is empty and carries no suffix.
  return parts.empty() ? parts : parts + ": the file ends early";
}

namespace {

template <typename T>
void Release(T& holding) {
  // Swapping with a fresh value gives up the memory itself, which clear() could keep as capacity.
  T().swap(holding);
}

}  // namespace

void LoadedSong::Unload() {
  LoadedSong& s = *this;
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
  // ModSamples is a fixed array, so each slot is emptied while the array keeps its 31 entries.
  for (Block& b : s.ModSamples) Release(b);
  // What was decoded from the headers.
  Release(s.Title);
  Release(s.Samples);
  Release(s.Signature);
  Release(s.Orders);
}

void UnloadSong() {
  Song.Unload();
}

std::string SongExtension(std::string_view path) {
  // The last dot wins, so "x.mod.bak" gives "bak" and "song.s3mx" gives "s3m"; "song." gives an
  // empty extension.
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  return std::string(path.substr(dot + 1, 3));
}

namespace {

// Picks the reader by the extension and runs it on `file`.
int ReadSong(LoadedSong& song, std::string_view path, SongFile& file, MessageFrontEnd& messages,
             const LoadOptions& options) {
  // Set before any check so the readers' boxes and OpenSongFile can use the name; the shortfall
  // and mode are reset even when the load then fails.
  song.SongFileName.assign(path);
  song.Shortfall = {};
  song.LoadedFor = options.Mode;
  // An empty path fails without a box.
  if (path.empty()) return 1;
  std::string ext = SongExtension(path);
  // The cast to unsigned char keeps toupper defined for bytes above 127.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  SongReader reader{song, file, messages, options};
  try {
    if (ext == "S3M") return ReadS3mFile(reader);
    if (ext == "MTM") return ReadMtmFile(reader);
    if (ext == "MOD") return ReadModFile(reader);
  } catch (const std::bad_alloc&) {
    return 1;  // what was held so far is released by the unload that always follows
  }
  // An extension other than the three loads nothing and shows no box.
  return 1;
}

}  // namespace

int LoadSong(LoadedSong& song, std::string_view path, MessageFrontEnd& messages,
             const LoadOptions& options) {
  SongFile file;
  return ReadSong(song, path, file, messages, options);
}

int LoadSongFromMemory(LoadedSong& song, std::string_view name, std::span<const uint8_t> bytes,
                       MessageFrontEnd& messages, const LoadOptions& options) {
  SongFile file;
  // A SongFile over memory counts as open, so the reader's OpenSongFile leaves these bytes in
  // place.
  file.OpenMemory(bytes);
  return ReadSong(song, name, file, messages, options);
}

int LoadSong(std::string_view path) {
  // The mode is taken from Playback.Mode as it stands at this call.
  return LoadSong(Song, path, CurrentMessageFrontEnd(), LoadOptions{.Mode = Playback.Mode});
}

}  // namespace corvina
