#include "audio/sdl_device.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "audio/playlist_walker.h"
#include "audio/scope_snapshot.h"
#include "audio/sdl_library.h"
#include "audio/sound_stage.h"
#include "core/sync.h"

namespace corvina {

namespace {

// SDL's functions once Open has loaded them: every other SDL call follows a successful Open.
const SdlLibrary& Sdl() {
  return *LoadSdl();
}

constexpr uint32_t kDefaultRate = 22050;
constexpr uint32_t kMinRate = 1000;
constexpr uint32_t kMaxRate = 192000;
// Instructions one callback executes without handing on data before it gives silence instead.
constexpr uint32_t kMaxIdleInstructions = 4 * DEVICE_PLAYLIST_LENGTH;
// Callback buffers between the one being filled and the sound being heard: SDL's buffer just
// handed to the driver and about as much again that the driver (or the sound server) holds.
constexpr uint32_t kBuffersInFlight = 2;
// The callbacks' recent output kept for the scope: the buffers in flight, the one just filled
// and the scope's lead before them, in every format (4096 frames of 4 bytes at most per buffer).
constexpr uint32_t kScopeHistoryBytes = 1u << 16;

// SDL's own buffer: a power of two of frames, at most 50 ms. The sound server holds about as much
// again, which carries the sound over a stall of SDL's thread or of the server's; a pause is
// heard within about one buffer, and a stop, which drops SDL's buffer, sooner. Much smaller
// buffers make drivers that pace in whole milliseconds per buffer run fast.
uint16_t DeviceBufferFrames(uint32_t rate) {
  uint16_t frames = 64;
  while (frames * 2u <= rate / 20u && frames < 4096) frames = static_cast<uint16_t>(frames * 2);
  return frames;
}

struct Format {
  uint32_t rate = kDefaultRate;
  uint32_t channels = 1;
  uint32_t bits = 8;
  bool operator==(const Format&) const = default;
  uint32_t FrameBytes() const { return channels * (bits / 8); }
  uint64_t BytesPerSecond() const { return uint64_t{rate} * FrameBytes(); }
};

void Notify(WindowQueue* window, uint32_t code, uint16_t userParm, uint16_t deviceId,
            uint16_t command) {
  if (window != nullptr) {
    window->Post(MM_MCINOTIFY, code | (uint32_t{userParm} << 16),
                 deviceId | (uint32_t{command} << 16));
  }
}

}  // namespace

struct SdlAudioDevice::Amp {
  uint16_t id = 0;
};

// SDL pulls the sound from Wave::Callback on its own audio thread, which walks the playlist
// straight out of the rendered buffers: no thread of ours has to keep up with the sound card,
// and every rendered buffer ahead of the device is its cushion. Commands change what the
// callback reads only while SDL's device is paused (no callback runs then) or through atomics.
struct SdlAudioDevice::Wave {
  uint16_t id = 0;
  WindowQueue* callback = nullptr;
  PlaylistInstruction* playlist = nullptr;
  Format format;  // as set by the commands
  Format opened;  // the format SDL's device was opened with
  SDL_AudioDeviceID sdl = 0;
  std::atomic<uint32_t> volume{100};
  std::atomic<uint32_t>* balance = nullptr;
  std::atomic<uint32_t>* bass = nullptr;
  std::atomic<uint32_t>* treble = nullptr;

  // Position advice.
  std::atomic<uint32_t> adviseUnits{0};
  std::atomic<WindowQueue*> adviseWindow{nullptr};
  std::atomic<uint32_t> adviseUserParm{0};

  // The play command in progress (commands only).
  bool playing = false;  // started and not stopped; it may have finished
  bool paused = false;
  // Set by the callback once the play's end has been heard and reported.
  std::atomic<bool> finished{false};

  // Callback state: the callback's alone while SDL's device runs.
  WindowQueue* playWindow = nullptr;
  uint16_t playUserParm = 0;
  PlaylistWalker playlistWalker;
  SoundStage stage;
  bool ending = false;      // EXIT was reached; the play completes once its end is heard
  uint64_t endAt = 0;       // stream position where the play's sound ends
  uint64_t nextAdvice = 0;  // heard position of the next position notification
  // What the callbacks produced since SDL's device was opened: the stream (playlist bytes, and
  // silence while there were none), the playlist bytes among it, and per callback where it
  // began; the playlist bytes always come first in a callback's buffer.
  struct Pull {
    uint64_t streamStart = 0;
    uint64_t handedStart = 0;
    uint32_t handed = 0;
  };
  std::array<Pull, 8> pulls;
  uint64_t pullCount = 0;
  uint64_t streamBytes = 0;
  uint64_t handed = 0;
  uint32_t pullBytes = 0;  // the size of SDL's callback buffer
  bool raised = false;     // the callback's thread has asked for time-critical scheduling
  // The last kScopeHistoryBytes of the stream, at stream position modulo its size.
  std::vector<uint8_t> scopeHistory = std::vector<uint8_t>(kScopeHistoryBytes);
  // Notifications of the callback that found their window busy, oldest first: SDL's thread never
  // waits for another thread, which may be of lower priority and not running.
  struct Outgoing {
    WindowQueue* window;
    uint32_t message;
    uint32_t param1;
    uint32_t param2;
  };
  std::array<Outgoing, 64> outbox;
  size_t outboxHead = 0;
  size_t outboxCount = 0;

  // Clears the stream counts for a newly opened SDL device.
  void ResetStream() {
    pullCount = 0;
    streamBytes = 0;
    pullBytes = 0;
    raised = false;
  }
  // The stream position being heard now, as far as the callbacks know it.
  uint64_t HeardStream() const {
    const uint64_t inFlight = uint64_t{kBuffersInFlight} * pullBytes;
    return streamBytes > inFlight ? streamBytes - inFlight : 0;
  }
  // Posts from the callback: at once when the window is free, else at a later callback.
  void Deliver(WindowQueue* window, uint32_t message, uint32_t param1, uint32_t param2);
  // Posts what waits in the outbox; `wait` also waits for busy windows (commands only).
  void FlushOutbox(bool wait);
  // The playlist bytes heard so far.
  uint64_t Heard() const;
  static void SDLCALL Callback(void* self, Uint8* stream, int length);
  // Fills `out` with up to `bytes` bytes from the playlist; returns how many it filled.
  uint32_t Walk(uint8_t* out, uint32_t bytes);
  void Advise();
  // Keeps the callback's output and publishes what is heard now and until the next callback,
  // with SCOPE_LEAD_MS before it, to the scope.
  void PublishScope(const uint8_t* stream, uint32_t bytes);
};

void SdlAudioDevice::Wave::PublishScope(const uint8_t* stream, uint32_t bytes) {
  const uint64_t at = streamBytes - bytes;  // where `stream` begins in the stream
  for (uint32_t done = 0; done < bytes;) {
    const auto offset = static_cast<uint32_t>((at + done) % kScopeHistoryBytes);
    const uint32_t n = std::min(bytes - done, kScopeHistoryBytes - offset);
    std::memcpy(scopeHistory.data() + offset, stream + done, n);
    done += n;
  }
  ScopeFrame* frame = Scope.BeginWrite();
  if (frame == nullptr) return;
  const uint32_t frameBytes = opened.FrameBytes();
  const uint64_t heard = HeardStream() / frameBytes * frameBytes;
  const uint64_t lead = uint64_t{opened.rate} * SCOPE_LEAD_MS / 1000 * frameBytes;
  uint64_t start = heard > lead ? heard - lead : 0;
  const uint64_t kept = kScopeHistoryBytes / frameBytes * frameBytes;
  if (streamBytes - start > kept) start = streamBytes - kept;
  const auto frames = static_cast<uint32_t>(
      std::min<uint64_t>((streamBytes - start) / frameBytes, SCOPE_MAX_FRAMES));
  const uint32_t values = frames * opened.channels;
  for (uint32_t i = 0; i < values; ++i) {
    const uint64_t byte = start + uint64_t{i} * (opened.bits / 8);
    const auto offset = static_cast<uint32_t>(byte % kScopeHistoryBytes);
    if (opened.bits == 8) {
      frame->samples[i] = static_cast<int16_t>((scopeHistory[offset] - 128) * 256);
    } else {
      // Two bytes of a 16-bit value never straddle the end: the history holds whole frames.
      frame->samples[i] =
          static_cast<int16_t>(scopeHistory[offset] | (scopeHistory[offset + 1] << 8));
    }
  }
  frame->publishedNs = ScopeClockNs();
  frame->rate = opened.rate;
  frame->channels = opened.channels;
  frame->frames = frames;
  frame->heardFrame = static_cast<uint32_t>((heard - std::min(heard, start)) / frameBytes);
  Scope.Publish();
}

uint64_t SdlAudioDevice::Wave::Heard() const {
  if (pullCount == 0) return handed;
  const uint64_t heard = HeardStream();
  const uint64_t oldest = pullCount > pulls.size() ? pullCount - pulls.size() : 0;
  for (uint64_t n = pullCount; n-- > oldest;) {
    const Pull& pull = pulls[n % pulls.size()];
    if (pull.streamStart <= heard) {
      return pull.handedStart + std::min<uint64_t>(heard - pull.streamStart, pull.handed);
    }
  }
  return pulls[oldest % pulls.size()].handedStart;
}

void SdlAudioDevice::Wave::Deliver(WindowQueue* window, uint32_t message, uint32_t param1,
                                   uint32_t param2) {
  if (window == nullptr) return;
  if (outboxCount == 0 && window->TryPost(message, param1, param2)) return;
  if (outboxCount == outbox.size()) FlushOutbox(true);  // a window busy for seconds
  outbox[(outboxHead + outboxCount++) % outbox.size()] = {window, message, param1, param2};
}

void SdlAudioDevice::Wave::FlushOutbox(bool wait) {
  for (; outboxCount > 0; --outboxCount, outboxHead = (outboxHead + 1) % outbox.size()) {
    const Outgoing& m = outbox[outboxHead];
    if (wait) {
      m.window->Post(m.message, m.param1, m.param2);
    } else if (!m.window->TryPost(m.message, m.param1, m.param2)) {
      return;
    }
  }
}

void SdlAudioDevice::Wave::Advise() {
  const uint32_t units = adviseUnits;
  WindowQueue* window = adviseWindow;
  if (units == 0 || window == nullptr) return;
  const uint64_t heard = Heard();
  if (heard < nextAdvice) return;
  nextAdvice = (heard / units + 1) * units;
  const auto position = static_cast<uint32_t>(heard * MMTIME_PER_SECOND / opened.BytesPerSecond());
  Deliver(window, MM_MCIPOSITIONCHANGE, id | (adviseUserParm << 16), position);
}

uint32_t SdlAudioDevice::Wave::Walk(uint8_t* out, uint32_t bytes) {
  uint32_t filled = 0;
  uint32_t idle = 0;
  while (filled < bytes && idle <= kMaxIdleInstructions) {
    const PlaylistWalker::Step step = playlistWalker.Next(bytes - filled);
    switch (step.kind) {
      case PlaylistWalker::Kind::kData:
        if (step.count == 0) {
          ++idle;
          break;
        }
        {
          SoundLevels levels{volume, *balance, *bass, *treble};
          stage.Process(step.bytes, out + filled, step.count, handed / (opened.bits / 8), levels);
        }
        filled += step.count;
        handed += step.count;
        idle = 0;
        break;
      case PlaylistWalker::Kind::kWaiting:  // the refills are behind: silence until they catch up
        return filled;
      case PlaylistWalker::Kind::kMessage:
        Deliver(callback, MM_MCIPLAYLISTMESSAGE, id, step.value);
        ++idle;
        break;
      case PlaylistWalker::Kind::kExit:
        ending = true;
        endAt = streamBytes + filled;
        return filled;
      case PlaylistWalker::Kind::kBranch:
      case PlaylistWalker::Kind::kOther:
        ++idle;
        break;
    }
  }
  return filled;
}

void SDLCALL SdlAudioDevice::Wave::Callback(void* self, Uint8* stream, int length) {
  Wave& wave = *static_cast<Wave*>(self);
  if (!wave.raised) {
    // SDL's thread is the one that must keep up with the sound card: it gets the scheduling
    // our audio threads have, where the system allows more than SDL asked for.
    RaiseThreadPriority();
    wave.raised = true;
  }
  wave.FlushOutbox(false);
  const auto bytes = static_cast<uint32_t>(length);
  const uint64_t handedBefore = wave.handed;
  const uint32_t filled = wave.ending || wave.finished ? 0 : wave.Walk(stream, bytes);
  std::memset(stream + filled, wave.opened.bits == 8 ? 0x80 : 0x00, bytes - filled);
  wave.pulls[wave.pullCount++ % wave.pulls.size()] = {wave.streamBytes, handedBefore, filled};
  wave.streamBytes += bytes;
  wave.pullBytes = bytes;
  wave.PublishScope(stream, bytes);
  wave.Advise();
  if (wave.ending && wave.HeardStream() >= wave.endAt) {
    wave.ending = false;
    wave.playlistWalker.Rewind();
    wave.finished = true;
    wave.Deliver(wave.playWindow, MM_MCINOTIFY,
                 MCI_NOTIFY_SUCCESSFUL | (uint32_t{wave.playUserParm} << 16),
                 wave.id | (uint32_t{MCI_PLAY} << 16));
  }
}

SdlAudioDevice::SdlAudioDevice() = default;

SdlAudioDevice::~SdlAudioDevice() {
  std::vector<uint16_t> ids;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, wave] : waves_) ids.push_back(id);
  }
  for (uint16_t id : ids) Close(id);
}

uint16_t SdlAudioDevice::NextId() {
  do {
    ++lastId_;
  } while (lastId_ == 0 || waves_.count(lastId_) != 0 || amps_.count(lastId_) != 0);
  return lastId_;
}

SdlAudioDevice::Wave* SdlAudioDevice::FindWave(uint16_t deviceId) {
  auto it = waves_.find(deviceId);
  return it == waves_.end() ? nullptr : it->second.get();
}

uint32_t SdlAudioDevice::SendCommand(uint16_t deviceId, uint16_t message, uint32_t flags,
                                     MCI_GENERIC_PARMS* params, uint16_t userParm) {
  if (message == MCI_CLOSE) return Close(deviceId);
  std::lock_guard lock(mutex_);
  const bool notify = (flags & MCI_NOTIFY) != 0;
  if (notify && params == nullptr && message != MCI_PLAY) return MCIERR_MISSING_PARAMETER;

  if (message == MCI_OPEN) return Open(flags, static_cast<MCI_OPEN_PARMS*>(params));
  Wave* wave = FindWave(deviceId);
  const bool isAmp = amps_.count(deviceId) != 0;
  if (wave == nullptr && !isAmp) return MCIERR_INVALID_DEVICE_ID;

  uint32_t result = 0;
  switch (message) {
    case MCI_ACQUIREDEVICE:
      break;
    case MCI_GETDEVCAPS:
      if (wave == nullptr) return MCIERR_UNSUPPORTED_FUNCTION;
      result = GetDevCaps(flags, static_cast<MCI_WAVE_GETDEVCAPS_PARMS*>(params));
      break;
    case MCI_SET:
      result = Set(deviceId, flags, params);
      break;
    case MCI_SET_POSITION_ADVISE: {
      if (wave == nullptr) return MCIERR_UNSUPPORTED_FUNCTION;
      auto* advise = static_cast<MCI_POSITION_PARMS*>(params);
      if ((flags & MCI_SET_POSITION_ADVISE_ON) == 0) {
        wave->adviseUnits = 0;
        break;
      }
      if (advise == nullptr) return MCIERR_MISSING_PARAMETER;
      if (advise->Units == 0) return MCIERR_OUTOFRANGE;
      wave->adviseWindow = advise->Callback;
      wave->adviseUserParm = advise->UserParm & 0xFFFF;
      wave->adviseUnits = advise->Units;
      break;
    }
    case MCI_PLAY:
      if (wave == nullptr) return MCIERR_UNSUPPORTED_FUNCTION;
      return Play(*wave, params, userParm);
    case MCI_PAUSE:
    case MCI_RESUME: {
      if (wave == nullptr) return MCIERR_UNSUPPORTED_FUNCTION;
      const bool pause = message == MCI_PAUSE;
      wave->paused = pause;
      // SDL's pause takes effect at once: no callback runs after it returns, so what the
      // callback still had to post can be posted here.
      if (wave->playing && !wave->finished) {
        Sdl().PauseAudioDevice(wave->sdl, pause ? 1 : 0);
        if (pause) wave->FlushOutbox(true);
      }
      break;
    }
    case MCI_STOP:
      if (wave == nullptr) return MCIERR_UNSUPPORTED_FUNCTION;
      StopWalking(*wave, MCI_NOTIFY_ABORTED, true);
      break;
    default:
      return MCIERR_UNSUPPORTED_FUNCTION;
  }
  if (result == 0 && notify) {
    Notify(params->Callback, MCI_NOTIFY_SUCCESSFUL, userParm, deviceId, message);
  }
  return result;
}

uint32_t SdlAudioDevice::Open(uint32_t flags, MCI_OPEN_PARMS* params) {
  if (params == nullptr || (flags & MCI_OPEN_TYPE_ID) == 0) return MCIERR_MISSING_PARAMETER;
  const uint32_t type = params->DeviceType & 0xFFFF;
  if (type == MCI_DEVTYPE_AUDIO_AMPMIX) {
    auto amp = std::make_unique<Amp>();
    amp->id = NextId();
    params->DeviceId = amp->id;
    amps_[amp->id] = std::move(amp);
    balance_ = 50;
    bass_ = 50;
    treble_ = 50;
    return 0;
  }
  if (type != MCI_DEVTYPE_WAVEFORM_AUDIO) return MCIERR_INVALID_DEVICE_TYPE;

  std::string problem;
  if (LoadSdl(&problem) == nullptr) {
    Fail(problem);
    return MCIERR_DEVICE_OPEN_FAILED;
  }
  if (Sdl().InitSubSystem(SDL_INIT_AUDIO) != 0) {
    Fail(Sdl().GetError());
    return MCIERR_DEVICE_OPEN_FAILED;
  }
  auto wave = std::make_unique<Wave>();
  if (!OpenSdl(*wave)) {
    Sdl().QuitSubSystem(SDL_INIT_AUDIO);
    return MCIERR_DEVICE_OPEN_FAILED;
  }
  wave->callback = params->Callback;
  wave->playlist = (flags & MCI_OPEN_PLAYLIST) != 0 ? params->Element : nullptr;
  wave->playlistWalker.Start(wave->playlist);
  wave->balance = &balance_;
  wave->bass = &bass_;
  wave->treble = &treble_;
  wave->id = NextId();
  params->DeviceId = wave->id;
  waves_[wave->id] = std::move(wave);
  return 0;
}

uint32_t SdlAudioDevice::Close(uint16_t deviceId) {
  std::unique_ptr<Wave> wave;
  {
    std::lock_guard lock(mutex_);
    if (amps_.erase(deviceId) != 0) return 0;
    auto it = waves_.find(deviceId);
    if (it == waves_.end()) return MCIERR_INVALID_DEVICE_ID;
    StopWalking(*it->second, MCI_NOTIFY_ABORTED, true);
    wave = std::move(it->second);
    waves_.erase(it);
  }
  CloseSdl(*wave);
  Sdl().QuitSubSystem(SDL_INIT_AUDIO);
  return 0;
}

uint32_t SdlAudioDevice::GetDevCaps(uint32_t flags, MCI_WAVE_GETDEVCAPS_PARMS* params) {
  if (params == nullptr || (flags & MCI_GETDEVCAPS_ITEM) == 0) return MCIERR_MISSING_PARAMETER;
  if (params->Item != MCI_GETDEVCAPS_WAVE_FORMAT || (flags & MCI_GETDEVCAPS_EXTENDED) == 0) {
    return MCIERR_UNSUPPORTED_FUNCTION;
  }
  // SDL converts whatever the sound card needs, so every PCM format we produce plays.
  const bool playable = params->FormatTag == WAVE_FORMAT_PCM &&
                        (params->Channels == 1 || params->Channels == 2) &&
                        (params->BitsPerSample == 8 || params->BitsPerSample == 16) &&
                        params->SamplesPerSec >= kMinRate && params->SamplesPerSec <= kMaxRate;
  params->Return = playable ? 1 : 0;
  return playable ? 0 : MCIERR_UNSUPPORTED_FORMAT;
}

uint32_t SdlAudioDevice::Set(uint16_t deviceId, uint32_t flags, MCI_GENERIC_PARMS* params) {
  if (params == nullptr) return MCIERR_MISSING_PARAMETER;
  auto* set = static_cast<MCI_SET_PARMS*>(params);
  const uint32_t ampFlags = MCI_AMP_SET_BALANCE | MCI_AMP_SET_BASS | MCI_AMP_SET_TREBLE;
  if (amps_.count(deviceId) != 0) {
    if ((flags & MCI_SET_AUDIO) == 0 || (flags & ampFlags) == 0) return MCIERR_UNSUPPORTED_FUNCTION;
    if (set->Level > 100) return MCIERR_OUTOFRANGE;
    if ((flags & MCI_AMP_SET_BALANCE) != 0) balance_ = set->Level;
    if ((flags & MCI_AMP_SET_BASS) != 0) bass_ = set->Level;
    if ((flags & MCI_AMP_SET_TREBLE) != 0) treble_ = set->Level;
    return 0;
  }
  Wave& wave = *FindWave(deviceId);
  if ((flags & (MCI_SET_AUDIO | MCI_SET_VOLUME)) == (MCI_SET_AUDIO | MCI_SET_VOLUME)) {
    if (set->Level > 100) return MCIERR_OUTOFRANGE;
    wave.volume = set->Level;
    return 0;
  }
  const uint32_t waveFlags = MCI_WAVE_SET_CHANNELS | MCI_WAVE_SET_SAMPLESPERSEC |
                             MCI_WAVE_SET_BITSPERSAMPLE | MCI_SET_TIME_FORMAT;
  if ((flags & waveFlags) == 0) return MCIERR_UNSUPPORTED_FUNCTION;
  const auto* waveSet = static_cast<MCI_WAVE_SET_PARMS*>(params);
  Format format = wave.format;
  if ((flags & MCI_WAVE_SET_CHANNELS) != 0) {
    if (waveSet->Channels != 1 && waveSet->Channels != 2) return MCIERR_UNSUPPORTED_FORMAT;
    format.channels = waveSet->Channels;
  }
  if ((flags & MCI_WAVE_SET_SAMPLESPERSEC) != 0) {
    if (waveSet->SamplesPerSec < kMinRate || waveSet->SamplesPerSec > kMaxRate) {
      return MCIERR_UNSUPPORTED_FORMAT;
    }
    format.rate = waveSet->SamplesPerSec;
  }
  if ((flags & MCI_WAVE_SET_BITSPERSAMPLE) != 0) {
    if (waveSet->BitsPerSample != 8 && waveSet->BitsPerSample != 16)
      return MCIERR_UNSUPPORTED_FORMAT;
    format.bits = waveSet->BitsPerSample;
  }
  if ((flags & MCI_SET_TIME_FORMAT) != 0 && waveSet->TimeFormat != MCI_FORMAT_BYTES) {
    return MCIERR_UNSUPPORTED_FORMAT;
  }
  if (!(format == wave.format) && wave.playing && !wave.finished) return MCIERR_DEVICE_BUSY;
  wave.format = format;
  return 0;
}

bool SdlAudioDevice::OpenSdl(Wave& wave) {
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(wave.format.rate);
  want.format = wave.format.bits == 16 ? AUDIO_S16LSB : AUDIO_U8;
  want.channels = static_cast<uint8_t>(wave.format.channels);
  want.samples = DeviceBufferFrames(wave.format.rate);
  want.callback = &Wave::Callback;
  want.userdata = &wave;
  // Opened paused: the callback runs only between a play and its stop or pause.
  wave.sdl = Sdl().OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (wave.sdl == 0) {
    Fail(Sdl().GetError());
    wave.opened = Format{0, 0, 0};
    return false;
  }
  // Positions count on across a stop; in a new format they count from 0.
  if (!(wave.opened == wave.format)) wave.handed = 0;
  wave.opened = wave.format;
  wave.ResetStream();
  return true;
}

void SdlAudioDevice::CloseSdl(Wave& wave) {
  if (wave.sdl != 0) Sdl().CloseAudioDevice(wave.sdl);
  wave.sdl = 0;
}

uint32_t SdlAudioDevice::Play(Wave& wave, MCI_GENERIC_PARMS* params, uint16_t userParm) {
  if (wave.playlist == nullptr) return MCIERR_NO_PLAYLIST;
  // A play still running is superseded; the new one walks on from where it is.
  if (wave.playing) {
    StopWalking(wave, wave.finished ? MCI_NOTIFY_SUCCESSFUL : MCI_NOTIFY_SUPERSEDED, false);
  }
  if (wave.sdl == 0 || !(wave.format == wave.opened)) {
    CloseSdl(wave);
    if (!OpenSdl(wave)) return MCIERR_PLAYBACK_FAILED;
  }
  // SDL's device is paused here, so the callback's state is ours until it is resumed.
  wave.stage.Configure(wave.opened.rate, wave.opened.channels, wave.opened.bits);
  wave.playWindow = (params != nullptr) ? params->Callback : nullptr;
  wave.playUserParm = userParm;
  wave.ending = false;
  wave.finished = false;
  wave.paused = false;
  const uint64_t heard = wave.Heard();
  const uint32_t units = wave.adviseUnits;
  wave.nextAdvice = units == 0 ? 0 : (heard / units + 1) * units;
  wave.playing = true;
  Sdl().PauseAudioDevice(wave.sdl, 0);
  return 0;
}

void SdlAudioDevice::StopWalking(Wave& wave, uint32_t pendingPlayCode, bool silence) {
  if (!wave.playing) return;
  // No callback runs once SDL's pause (or close) returns. Closing also drops the buffer SDL
  // has filled and not yet handed to the driver, so only what the driver holds (about one
  // buffer) is still heard.
  if (silence) {
    CloseSdl(wave);
  } else if (wave.sdl != 0) {
    Sdl().PauseAudioDevice(wave.sdl, 1);
  }
  wave.playing = false;
  wave.paused = false;
  wave.FlushOutbox(true);
  if (!wave.finished && pendingPlayCode != MCI_NOTIFY_SUCCESSFUL) {
    Notify(wave.playWindow, pendingPlayCode, wave.playUserParm, wave.id, MCI_PLAY);
  }
}

uint32_t SdlAudioDevice::GetErrorString(uint32_t code, char* text, uint16_t size) {
  std::string message;
  {
    std::lock_guard lock(mutex_);
    switch (code) {
      case MCIERR_INVALID_DEVICE_ID:
        message = "The audio device is not open.";
        break;
      case MCIERR_DEVICE_OPEN_FAILED:
        message = "The audio device could not be opened: " + reason_;
        break;
      case MCIERR_UNSUPPORTED_FORMAT:
        message = "The audio device cannot play this format.";
        break;
      case MCIERR_UNSUPPORTED_FUNCTION:
        message = "The audio device cannot do this.";
        break;
      case MCIERR_MISSING_PARAMETER:
        message = "The audio command is missing a parameter.";
        break;
      case MCIERR_OUTOFRANGE:
        message = "The value is out of range.";
        break;
      case MCIERR_INVALID_DEVICE_TYPE:
        message = "There is no audio device of this type.";
        break;
      case MCIERR_NO_PLAYLIST:
        message = "The audio device has nothing to play.";
        break;
      case MCIERR_PLAYBACK_FAILED:
        message = "The audio device could not start playing: " + reason_;
        break;
      case MCIERR_DEVICE_BUSY:
        message = "The audio device cannot change its format while it plays.";
        break;
      default:
        return 1;
    }
  }
  if (text == nullptr || size == 0) return 1;
  const size_t length = std::min<size_t>(message.size(), size - 1u);
  std::memcpy(text, message.data(), length);
  text[length] = '\0';
  return 0;
}

}  // namespace corvina
