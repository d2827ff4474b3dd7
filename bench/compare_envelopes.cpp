// corvina-compare A.wav B.wav: how alike two renders of a song are, for measuring only.
// Prints "lengthA lengthB ratio correlation": the lengths in seconds, A's length over B's, and
// the median, over 10-second windows of B, of the best correlation of the two 100 ms RMS
// loudness envelopes with A shifted by up to one second either way. Both files 16-bit PCM WAV
// at the same rate; channels are summed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Pcm {
  uint32_t rate = 0;
  std::vector<double> mono;
};

uint32_t Le(const std::vector<uint8_t>& b, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n && at + i < b.size(); ++i) v |= uint32_t{b[at + i]} << (8 * i);
  return v;
}

// Reads the fmt and data chunks wherever they are; nullopt for anything but 16-bit PCM.
std::optional<Pcm> ReadWav(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || Le(b, 0, 4) != 0x46464952u || Le(b, 8, 4) != 0x45564157u)
    return std::nullopt;
  uint32_t channels = 0;
  uint32_t bits = 0;
  Pcm pcm;
  size_t at = 12;
  while (at + 8 <= b.size()) {
    const uint32_t id = Le(b, at, 4);
    uint32_t size = Le(b, at + 4, 4);
    const size_t body = at + 8;
    if (id == 0x20746d66u) {  // "fmt "
      channels = Le(b, body + 2, 2);
      pcm.rate = Le(b, body + 4, 4);
      bits = Le(b, body + 14, 2);
    } else if (id == 0x61746164u) {  // "data"
      if (bits != 16 || channels == 0) return std::nullopt;
      if (size == 0xFFFFFFFFu || body + size > b.size())
        size = static_cast<uint32_t>(b.size() - body);
      const size_t frames = size / (2 * channels);
      pcm.mono.resize(frames);
      for (size_t i = 0; i < frames; ++i) {
        double sum = 0;
        for (uint32_t c = 0; c < channels; ++c) {
          sum += static_cast<int16_t>(Le(b, body + (i * channels + c) * 2, 2));
        }
        pcm.mono[i] = sum / channels;
      }
      return pcm;
    }
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

std::vector<double> Envelope(const Pcm& p) {
  const size_t window = p.rate / 10;
  std::vector<double> env;
  for (size_t start = 0; start + window <= p.mono.size(); start += window) {
    double sum = 0;
    for (size_t i = start; i < start + window; ++i) sum += p.mono[i] * p.mono[i];
    env.push_back(std::sqrt(sum / static_cast<double>(window)));
  }
  return env;
}

// Pearson correlation of a[ai..ai+n) and b[bi..bi+n); nullopt when either is flat.
std::optional<double> Correlation(const std::vector<double>& a, size_t ai,
                                  const std::vector<double>& b, size_t bi, size_t n) {
  double ma = 0, mb = 0;
  for (size_t k = 0; k < n; ++k) {
    ma += a[ai + k];
    mb += b[bi + k];
  }
  ma /= static_cast<double>(n);
  mb /= static_cast<double>(n);
  double sab = 0, saa = 0, sbb = 0;
  for (size_t k = 0; k < n; ++k) {
    const double da = a[ai + k] - ma;
    const double db = b[bi + k] - mb;
    sab += da * db;
    saa += da * da;
    sbb += db * db;
  }
  if (saa < 1e-9 || sbb < 1e-9) return std::nullopt;
  return sab / std::sqrt(saa * sbb);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: corvina-compare A.wav B.wav\n");
    return 2;
  }
  const auto a = ReadWav(argv[1]);
  const auto b = ReadWav(argv[2]);
  if (!a || !b || a->rate == 0 || a->rate != b->rate) {
    std::fprintf(stderr, "corvina-compare: need two 16-bit PCM WAV files at one rate\n");
    return 1;
  }
  const double lengthA = static_cast<double>(a->mono.size()) / a->rate;
  const double lengthB = static_cast<double>(b->mono.size()) / b->rate;
  const std::vector<double> ea = Envelope(*a);
  const std::vector<double> eb = Envelope(*b);
  const size_t window = 100;  // 10 s of 100 ms steps
  const long shift = 10;      // 1 s either way
  std::vector<double> best;
  for (size_t start = 0; start + window <= eb.size(); start += window) {
    std::optional<double> top;
    for (long d = -shift; d <= shift; ++d) {
      const long ai = static_cast<long>(start) + d;
      if (ai < 0 || static_cast<size_t>(ai) + window > ea.size()) continue;
      const auto c = Correlation(ea, static_cast<size_t>(ai), eb, start, window);
      if (c && (!top || *c > *top)) top = c;
    }
    if (top) best.push_back(*top);
  }
  double median = 0;
  if (!best.empty()) {
    std::sort(best.begin(), best.end());
    median = best.size() % 2 == 1 ? best[best.size() / 2]
                                  : (best[best.size() / 2 - 1] + best[best.size() / 2]) / 2;
  } else if (ea.size() < window || eb.size() < window) {
    // Songs shorter than one window: the whole of the shorter one.
    const size_t n = std::min(ea.size(), eb.size());
    if (n >= 3) median = Correlation(ea, 0, eb, 0, n).value_or(0);
  }
  std::printf("%.2f %.2f %.4f %.3f\n", lengthA, lengthB, lengthB > 0 ? lengthA / lengthB : 0,
              median);
  return 0;
}
