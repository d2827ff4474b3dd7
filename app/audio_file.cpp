/*
 * Writes rendered PCM as WAV, FLAC, Ogg Vorbis or raw output, and maps --format names and file
 * extensions to those types. WAV and raw bytes go straight to the OutputFile, with a 44-byte
 * header built here for WAV. FLAC and Ogg go through libsndfile, which is loaded with dlopen only
 * when first needed; its virtual I/O callbacks in Encoder route its writes back into the same
 * OutputFile. An AudioFileWriter is driven as Open, then any number of Append calls, then Finish.
 * A WAV header either carries the announced data size from the start, or holds zero until Finish
 * patches it at offset 0.
 */
#include "app/audio_file.h"

#include <dlfcn.h>
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <type_traits>

namespace corvina::cli {
namespace {

// libsndfile is opened the first time a FLAC or Ogg file is written: rendering WAV, playing and
// everything else never load it and the libraries it brings.
struct Sndfile {
  // Each pointer takes its exact type from libsndfile's own declaration. A null open_virtual is
  // the one sign Open checks, and loadError then says why the library is unusable.
  decltype(&sf_open_virtual) open_virtual = nullptr;
  decltype(&sf_writef_short) writef_short = nullptr;
  decltype(&sf_close) close = nullptr;
  decltype(&sf_strerror) strerror = nullptr;
  decltype(&sf_error_number) error_number = nullptr;
  std::string loadError;
};

const Sndfile& LoadSndfile() {
  // This static local is built once, on the first call. A failed load is kept and returned on
  // every later call, never retried, and the library handle is never closed.
  static const Sndfile api = [] {
    Sndfile a;
    void* lib = dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      const char* why = dlerror();
      a.loadError = std::string("cannot load libsndfile: ") + (why != nullptr ? why : "unknown");
      return a;
    }
    // decltype(fn) on an auto& parameter is a reference type, so the reference is removed to get
    // the function-pointer type that dlsym's result is cast to.
    auto get = [lib](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      return fn != nullptr;
    };
    // The || chain stops at the first missing symbol, so clearing open_virtual is what marks the
    // whole API unusable.
    if (!get(a.open_virtual, "sf_open_virtual") || !get(a.writef_short, "sf_writef_short") ||
        !get(a.close, "sf_close") || !get(a.strerror, "sf_strerror") ||
        !get(a.error_number, "sf_error_number")) {
      a.loadError = "libsndfile lacks a function it should have";
      a.open_virtual = nullptr;
    }
    return a;
  }();
  return api;
}

// Little-endian, low byte first: Put32 with 0x12345678 writes 78 56 34 12.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

std::string Lower(std::string_view text) {
  std::string s(text);
  // The char is cast to unsigned char before tolower, because a negative char value is undefined
  // for it.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::optional<AudioFileType> AudioFileTypeNamed(std::string_view name) {
  const std::string n = Lower(name);
  if (n == "wav") return AudioFileType::Wav;
  if (n == "flac") return AudioFileType::Flac;
  if (n == "ogg") return AudioFileType::Ogg;
  if (n == "raw") return AudioFileType::Raw;
  return std::nullopt;
}

std::optional<AudioFileType> AudioFileTypeOfPath(const std::string& path) {
  // extension() keeps the dot, and a bare name such as "song" has none, so it becomes WAV. So does
  // ".wav" alone, which std::filesystem reads as a name without an extension.
  const std::string ext = Lower(std::filesystem::path(path).extension().string());
  if (ext.empty() || ext == ".wav" || ext == ".wave") return AudioFileType::Wav;
  if (ext == ".flac") return AudioFileType::Flac;
  if (ext == ".ogg" || ext == ".oga") return AudioFileType::Ogg;
  if (ext == ".raw" || ext == ".pcm") return AudioFileType::Raw;
  return std::nullopt;
}

// Wav breaks out to the final return, so any value outside the listed cases also gets ".wav".
const char* AudioFileExtension(AudioFileType type) {
  switch (type) {
    case AudioFileType::Flac:
      return ".flac";
    case AudioFileType::Ogg:
      return ".ogg";
    case AudioFileType::Raw:
      return ".raw";
    case AudioFileType::Wav:
      break;
  }
  return ".wav";
}

// For 44100 Hz, 2 channels and 16 bits, blockAlign is 4 and the byte rate is 176400. The RIFF size
// is 36 + dataBytes: "WAVE" (4) + fmt chunk (24) + data chunk header (8). This is why
// MAX_WAV_DATA_BYTES keeps that sum within 32 bits.
void MakeWavHeader(uint8_t header[44], uint32_t rate, uint16_t channels, uint16_t bits,
                   uint32_t dataBytes) {
  const uint32_t blockAlign = uint32_t{channels} * (bits / 8u);
  std::memcpy(header, "RIFF", 4);
  Put32(header + 4, 36 + dataBytes);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  // The fmt chunk body is 16 bytes for plain PCM.
  Put32(header + 16, 16);
  Put16(header + 20, 1);  // PCM
  Put16(header + 22, channels);
  Put32(header + 24, rate);
  Put32(header + 28, rate * blockAlign);
  Put16(header + 32, blockAlign);
  Put16(header + 34, bits);
  std::memcpy(header + 36, "data", 4);
  Put32(header + 40, dataBytes);
}

// libsndfile writes through these callbacks into the OutputFile. Its FLAC writer goes back to
// the start at the end to complete the stream header; an output written in place cannot take
// that, so on one those rewrites are dropped and the header keeps the values FLAC defines as
// "unknown" (left to its own file I/O, libsndfile would append them to the stream's end).
struct AudioFileWriter::Encoder {
  OutputFile* out = nullptr;
  // This is libsndfile's position in the output in bytes. Seek never lets it past out->Size().
  uint64_t cursor = 0;
  // Holds the first OutputFile failure; Error() prefers it to libsndfile's own message.
  std::string ioError;
  SNDFILE* file = nullptr;

  static sf_count_t Length(void* self) {
    return static_cast<sf_count_t>(static_cast<Encoder*>(self)->out->Size());
  }
  // SEEK_SET counts from 0. Any target before 0 or past the current size is refused with -1, so
  // seeking never grows the output.
  static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
    auto* e = static_cast<Encoder*>(self);
    const auto size = static_cast<sf_count_t>(e->out->Size());
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<sf_count_t>(e->cursor);
    if (whence == SEEK_END) base = size;
    const sf_count_t to = base + offset;
    if (to < 0 || to > size) return -1;
    e->cursor = static_cast<uint64_t>(to);
    return to;
  }
  // Reads always return 0 bytes, since the output is only ever written.
  static sf_count_t Read(void*, sf_count_t, void*) { return 0; }
  static sf_count_t Write(const void* data, sf_count_t count, void* self) {
    auto* e = static_cast<Encoder*>(self);
    const auto* p = static_cast<const uint8_t*>(data);
    auto left = static_cast<uint64_t>(count);
    const uint64_t size = e->out->Size();
    // Example: with size 1000, cursor 990 and count 20, the first 10 bytes overwrite 990..999 (or
    // are dropped in place) and the last 10 are appended.
    if (e->cursor < size) {
      // Over bytes already written: rewritten in a file, dropped on a stream.
      const uint64_t over = std::min(left, size - e->cursor);
      if (!e->out->InPlace() && !e->out->WriteAt(e->cursor, p, over, &e->ioError)) return 0;
      e->cursor += over;
      p += over;
      left -= over;
    }
    if (left > 0) {
      if (!e->out->Write(p, left, &e->ioError)) return 0;
      e->cursor += left;
    }
    // The full count is reported even for dropped bytes, so libsndfile carries on. A 0 return is
    // how a failed write reaches it.
    return count;
  }
  static sf_count_t Tell(void* self) {
    return static_cast<sf_count_t>(static_cast<Encoder*>(self)->cursor);
  }

  std::string Error() const { return !ioError.empty() ? ioError : LoadSndfile().strerror(file); }
};

AudioFileWriter::AudioFileWriter() = default;

// This closes only when Finish never ran, because Finish nulls file after its own close.
AudioFileWriter::~AudioFileWriter() {
  if (encoder_ && encoder_->file != nullptr) LoadSndfile().close(encoder_->file);
}

bool AudioFileWriter::NeedsDataSize(AudioFileType type, const OutputFile& out) {
  return type == AudioFileType::Wav && !out.Rewritable();
}

bool AudioFileWriter::Open(OutputFile& out, AudioFileType type, const PcmFormat& format,
                           std::optional<uint64_t> dataBytes, std::string* error) {
  // State is reset on every call, and out_ is set before any check. After a failed Open, Append
  // and Finish then still see an output, but the WAV and encoder paths detect the missing header
  // or encoder.
  out_ = &out;
  type_ = type;
  format_ = format;
  announcedBytes_ = dataBytes;
  dataBytes_ = 0;
  if (type == AudioFileType::Raw) return true;
  if (type == AudioFileType::Wav) {
    if (NeedsDataSize(type, out) && !dataBytes) {
      *error = "the size of the rendering is needed before writing it to " + out.Name();
      return false;
    }
    if (dataBytes && *dataBytes > MAX_WAV_DATA_BYTES) {
      *error = "the song is too long for a WAV file at this rate";
      return false;
    }
    uint8_t header[44];
    // Without an announced size the header says 0 bytes until Finish rewrites it.
    MakeWavHeader(header, format.rate, format.channels, format.bits,
                  static_cast<uint32_t>(dataBytes.value_or(0)));
    return out.Write(header, sizeof header, error);
  }

  const Sndfile& sndfile = LoadSndfile();
  if (sndfile.open_virtual == nullptr) {
    *error = sndfile.loadError;
    return false;
  }
  SF_INFO info{};
  info.samplerate = static_cast<int>(format.rate);
  info.channels = format.channels;
  // FLAC keeps the source's bit depth. The samples are always handed over as shorts (see Append),
  // and libsndfile writes them at this depth.
  info.format = type == AudioFileType::Flac
                    ? SF_FORMAT_FLAC | (format.bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_S8)
                    : SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  encoder_ = std::make_unique<Encoder>();
  encoder_->out = &out;
  // The cursor starts at the output's current end, so the first writes append.
  encoder_->cursor = out.Size();
  SF_VIRTUAL_IO io{Encoder::Length, Encoder::Seek, Encoder::Read, Encoder::Write, Encoder::Tell};
  // encoder_.get() is the user pointer passed to every callback. The Encoder sits on the heap, so
  // its address stays fixed for as long as the SNDFILE lives.
  encoder_->file = sndfile.open_virtual(&io, SFM_WRITE, &info, encoder_.get());
  if (encoder_->file == nullptr) {
    *error = "cannot start " + out.Name() + ": " + encoder_->Error();
    // Resetting encoder_ here makes Append and Finish return false for this writer.
    encoder_.reset();
    return false;
  }
  samples_.assign(16384, 0);
  return true;
}

bool AudioFileWriter::Append(const uint8_t* pcm, size_t size, std::string* error) {
  if (out_ == nullptr) return false;
  if (type_ == AudioFileType::Raw) {
    if (!out_->Write(pcm, size, error)) return false;
    dataBytes_ += size;
    return true;
  }
  if (type_ == AudioFileType::Wav) {
    // With no announced size, only the WAV format limit applies.
    const uint64_t limit = announcedBytes_.value_or(MAX_WAV_DATA_BYTES);
    if (dataBytes_ + size > limit) {
      *error = announcedBytes_ ? "the rendering came out longer than its header says"
                               : "the song is too long for a WAV file at this rate";
      return false;
    }
    if (!out_->Write(pcm, size, error)) return false;
    dataBytes_ += size;
    return true;
  }
  if (!encoder_) return false;
  const size_t bytesPerValue = format_.bits / 8u;
  // Example for 8-bit: 0x80 gives 0, 0xFF gives 32512 and 0x00 gives -32768. A trailing odd byte
  // or a partial frame is not passed to libsndfile.
  const size_t values = size / bytesPerValue;
  if (samples_.size() < values) samples_.resize(values);
  for (size_t i = 0; i < values; ++i) {
    samples_[i] =
        format_.bits == 16
            ? static_cast<short>(static_cast<uint16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8)))
            : static_cast<short>((pcm[i] - 128) * 256);
  }
  const auto frames = static_cast<sf_count_t>(values / format_.channels);
  if (LoadSndfile().writef_short(encoder_->file, samples_.data(), frames) != frames) {
    *error = "cannot write " + out_->Name() + ": " + encoder_->Error();
    return false;
  }
  // dataBytes_ counts PCM bytes taken in, not encoded bytes.
  dataBytes_ += size;
  return true;
}

bool AudioFileWriter::Finish(std::string* error) {
  if (out_ == nullptr) return false;
  if (type_ == AudioFileType::Raw) return true;
  if (type_ == AudioFileType::Wav) {
    // Append already refused data beyond the announced size, so only a shortfall is left to check
    // here.
    if (announcedBytes_) {
      if (*announcedBytes_ != dataBytes_) {
        *error = "the rendering came out shorter than its header says";
        return false;
      }
      return true;
    }
    uint8_t header[44];
    MakeWavHeader(header, format_.rate, format_.channels, format_.bits,
                  static_cast<uint32_t>(dataBytes_));
    // Patching at offset 0 needs a rewritable output; Open refused the other case through
    // NeedsDataSize.
    return out_->WriteAt(0, header, sizeof header, error);
  }
  if (!encoder_) return false;
  const int result = LoadSndfile().close(encoder_->file);
  // file is nulled before any error return, so the destructor never closes it a second time.
  encoder_->file = nullptr;
  if (result != 0 || !encoder_->ioError.empty()) {
    *error = "cannot write " + out_->Name() + ": " +
             (!encoder_->ioError.empty() ? encoder_->ioError : LoadSndfile().error_number(result));
    return false;
  }
  return true;
}

}  // namespace corvina::cli
