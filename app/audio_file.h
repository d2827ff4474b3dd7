// Rendered PCM into an audio file: WAV by our own writer (a plain 44-byte header; the bytes
// every rendering has always had), FLAC and Ogg Vorbis through libsndfile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/output_file.h"

namespace corvina::cli {

// Raw: the PCM values alone, as the player's buffers hold them (16-bit signed little-endian or
// 8-bit unsigned, frames left then right), for other programs to read from a pipe.
enum class AudioFileType { Wav, Flac, Ogg, Raw };

// "wav", "flac", "ogg" or "raw" (any case), as --format names them.
std::optional<AudioFileType> AudioFileTypeNamed(std::string_view name);
// The type an output file's extension asks for: .wav, .flac, .ogg or .oga, .raw or .pcm (any case);
// WAV for a name without an extension; nullopt for any other extension.
std::optional<AudioFileType> AudioFileTypeOfPath(const std::string& path);
// ".wav", ".flac", ".ogg" or ".raw".
const char* AudioFileExtension(AudioFileType type);

// The player's PCM: 16-bit signed little-endian or 8-bit unsigned values, frames interleaved.
struct PcmFormat {
  uint32_t rate = 44100;
  uint16_t channels = 2;
  uint16_t bits = 16;
};

// The largest amount of PCM data a WAV file can describe.
inline constexpr uint64_t MAX_WAV_DATA_BYTES = 0xFFFFFFFFull - 36;

// The 44-byte header of a PCM WAVE file holding `dataBytes` bytes.
void MakeWavHeader(uint8_t header[44], uint32_t rate, uint16_t channels, uint16_t bits,
                   uint32_t dataBytes);

class AudioFileWriter {
 public:
  AudioFileWriter();
  ~AudioFileWriter();
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  // True when a file of `type` written to `out` needs the size of its data before the data:
  // a WAV header on an output written in place cannot be completed afterwards.
  static bool NeedsDataSize(AudioFileType type, const OutputFile& out);

  // Starts a file of `type` on the open `out`. `dataBytes` is the size of the PCM to come,
  // required when NeedsDataSize() says so.
  bool Open(OutputFile& out, AudioFileType type, const PcmFormat& format,
            std::optional<uint64_t> dataBytes, std::string* error);
  // Appends PCM in `format`, whole frames.
  bool Append(const uint8_t* pcm, size_t size, std::string* error);
  // Completes the file (WAV header, encoder flush); the output is still to be committed.
  bool Finish(std::string* error);

  uint64_t DataBytes() const { return dataBytes_; }

 private:
  struct Encoder;  // libsndfile's side

  OutputFile* out_ = nullptr;
  AudioFileType type_ = AudioFileType::Wav;
  PcmFormat format_;
  std::optional<uint64_t> announcedBytes_;
  uint64_t dataBytes_ = 0;
  std::unique_ptr<Encoder> encoder_;
  std::vector<short> samples_;  // one buffer converted for libsndfile
};

}  // namespace corvina::cli
