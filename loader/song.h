// The loaded song: exactly one song is held in memory at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/playback.h"

namespace corvina {

class MessageFrontEnd;

enum SongKindValue : uint8_t { SONG_NONE = 0, SONG_MOD = 1, SONG_S3M = 2, SONG_MTM = 3 };

// A holding: one block of memory or empty. Song data is kept exactly as read.
using Block = std::vector<uint8_t>;

inline constexpr size_t MOD_HEADER_SIZE = 1084;
inline constexpr size_t MOD_SAMPLE_SLOTS = 31;
inline constexpr size_t S3M_HEADER_SIZE = 96;
inline constexpr size_t S3M_INSTRUMENT_SIZE = 80;
inline constexpr size_t S3M_ROWS = 64;
inline constexpr size_t S3M_GRID_CHANNELS = 32;
inline constexpr size_t S3M_CELL_SIZE = 5;
inline constexpr size_t S3M_GRID_SIZE = S3M_ROWS * S3M_GRID_CHANNELS * S3M_CELL_SIZE;
inline constexpr size_t MTM_HEADER_SIZE = 66;
inline constexpr size_t MTM_SAMPLE_RECORD_SIZE = 37;
inline constexpr size_t MTM_ORDER_COUNT = 128;
inline constexpr size_t INSTRUMENT_ROWS_MOD_MTM = 32;

// What a song file lacked: data its records describe that the file ends before. A song with
// a shortfall still plays, with silence where the data is missing.
struct LoadShortfall {
  uint32_t SampleCount = 0;       // sample records the file has (with or without data)
  uint32_t SamplesCutShort = 0;   // some of the sample's data arrived
  uint32_t SamplesMissing = 0;    // none of it arrived
  uint32_t PatternsCutShort = 0;  // pattern, track or sequence data ends early
  bool Any() const { return SamplesCutShort + SamplesMissing + PatternsCutShort != 0; }
};

// One line for the user, e.g. "12 of 31 samples are cut short: the file ends early";
// empty when nothing is missing.
std::string DescribeShortfall(const LoadShortfall& shortfall);

inline constexpr size_t MAX_SONG_CHANNELS = 32;
inline constexpr int16_t NO_PANNING = -1;

// A sample (or S3M instrument) as its record describes it, in sample frames.
struct SampleInfo {
  std::string Name;         // the record's name field, up to its terminator
  uint32_t Length = 0;      // frames the record describes (bytes for 8-bit mono data)
  uint32_t LoopStart = 0;   // frames
  uint32_t LoopEnd = 0;     // frames, not beyond Length
  bool Looped = false;      // MOD, MTM: a loop longer than 2 bytes; S3M: the loop flag
  uint8_t Volume = 0;       // default volume as stored
  int8_t Finetune = 0;      // MOD, MTM: eighths of a semitone, -8..7
  uint32_t C2spd = 0;       // S3M: the low 16 bits of its C2SPD (0: none given)
  bool SixteenBit = false;  // S3M: 16-bit little-endian values
  bool Stereo = false;      // S3M: a left block, then a right one
  bool Unsigned = false;    // S3M (as the song's sample format says), MTM
};

// How a song is read for the playback mode it will play in. Exact reads as the original rules
// say; tracker also reads the data trackers store beyond them (S3M 16-bit and stereo samples
// whole).
struct LoadOptions {
  PlaybackMode Mode = PlaybackMode::Exact;
};

// A song in memory, as a reader left it. The program holds the song it plays in `Song`;
// other songs (measured in the background, for instance) are loaded into records of their own.
struct LoadedSong {
  // Song-wide values, valid from a successful load until the next one.
  uint8_t SongKind = SONG_NONE;
  uint32_t ChannelCount = 0;
  int32_t InitialSpeed = 0;
  int32_t InitialTempo = 0;
  std::string SongFileName;  // the whole path, whatever its length

  // What the engine and the front ends need from a header, decoded by the reader at the end
  // of a successful read.
  std::string Title;                // the title field up to its terminator (19 or 27 bytes at most)
  std::vector<SampleInfo> Samples;  // one per sample record (S3M: per instrument slot)
  std::string Signature;            // MOD: the four bytes that named the layout, or empty
  PlaybackMode LoadedFor = PlaybackMode::Exact;  // the mode the song was read for
  std::vector<uint8_t> Orders;   // the order list the engine walks (patterns; 254, 255 markers)
  uint32_t SongLength = 0;       // orders played: MOD's song length, S3M's order count, MTM's
                                 // last order + 1
  uint32_t PatternCount = 0;     // patterns the song has (S3M: as its header counts them)
  uint32_t InstrumentCount = 0;  // S3M: instruments the header counts (cells naming more start
                                 // nothing); MOD and MTM: sample slots
  uint32_t GlobalVolume = 64;    // S3M: global volume at the start of the song
  std::array<uint8_t, MAX_SONG_CHANNELS> ChannelSettings{};  // S3M: 0-7 left, 8-15 right
  // S3M, MTM: each channel's panning from the file, 0 (left) to 255, or NO_PANNING.
  std::array<int16_t, MAX_SONG_CHANNELS> DefaultPanning{};
  bool StereoSong = true;         // S3M: the header's stereo bit
  uint32_t MasterVolume = 0;      // S3M: the header's master volume, 0-127
  bool FastVolumeSlides = false;  // S3M: volume slides act on the row's first tick too
  uint16_t TrackerVersion = 0;    // S3M: the tracker that wrote the file (0x1xxx: Scream Tracker)
  uint32_t TrackRows = 0;         // MTM: rows of a stored track

  // MOD holdings.
  Block ModHeader;    // 1084 bytes in the 31-sample layout
  Block ModPatterns;  // cells of 4 bytes; read for exact playback the period field holds a
                      // note index, for tracker playback the period as written
  std::array<Block, MOD_SAMPLE_SLOTS> ModSamples;

  // S3M holdings.
  Block S3mHeader;
  Block S3mOrders;
  Block S3mInstrumentPointers;        // held while reading only
  Block S3mPatternPointers;           // held while reading only
  std::vector<Block> S3mInstruments;  // one 80-byte record per slot, or empty
  uint32_t S3mInstrumentCount = 0;
  std::vector<Block> S3mSamples;
  std::vector<Block> S3mPackedPatterns;  // held while reading only
  std::vector<Block> S3mPatterns;        // 64 x 32 cells of 5 bytes, or empty (an empty pattern)

  // MTM holdings.
  Block MtmHeader;
  uint32_t MtmSampleCount = 0;
  std::vector<Block> MtmSampleRecords;
  std::array<uint8_t, MTM_ORDER_COUNT> MtmOrders{};  // fixed part of the state, not a block
  Block MtmTracks;
  Block MtmSequence;
  Block MtmComment;
  std::vector<Block> MtmSamples;

  LoadShortfall Shortfall;  // what the file lacked, from the last load

  // Releases every holding of every kind. Leaves SongKind, ChannelCount, InitialSpeed and
  // InitialTempo as they are. Safe after a failed load and when called twice.
  void Unload();
  // Releases every holding and clears every value: the state at program start.
  void Reset();
};

// The song the program plays.
extern LoadedSong Song;

// Loads the module at `path` into `song`, choosing the reader by the extension (S3M, MTM,
// MOD; first three characters after the last "." of the path, any case). Returns 0 when a
// song was loaded, 1 otherwise. The readers' boxes (a file that cannot be opened or read) go
// to `messages`; an unknown extension shows none.
int LoadSong(LoadedSong& song, std::string_view path, MessageFrontEnd& messages,
             const LoadOptions& options = {});
// The same for the bytes of a file already in memory; `name` chooses the reader and is the
// name the boxes carry. `bytes` need not outlive the call.
int LoadSongFromMemory(LoadedSong& song, std::string_view name, std::span<const uint8_t> bytes,
                       MessageFrontEnd& messages, const LoadOptions& options = {});
// Loads into the program's song for the playback mode set now, with boxes through the
// installed front end.
int LoadSong(std::string_view path);
// Releases the program's song (Song.Unload()).
void UnloadSong();

// The extension LoadSong dispatches on: up to three characters after the last ".".
std::string SongExtension(std::string_view path);

}  // namespace corvina
