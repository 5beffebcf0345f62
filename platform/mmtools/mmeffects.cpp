// The equalizer, the reverb and the connector.
#include "mmtools/mmeffects.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Only 16-bit PCM, mono or stereo, with a positive rate is processed; both effects leave any other
// buffer as the upstream chain filled it.
bool Processable(const TMMWaveFormat* f) {
  return f && f->wFormatTag == kWaveFormatPCM && f->wBitsPerSample == 16 && (f->nChannels == 1 || f->nChannels == 2) &&
         f->nSamplesPerSec > 0;
}

// Rounds to the nearest integer after clamping, so a mix beyond 16-bit range clips rather than
// wraps.
int16_t Saturate(double v) { return int16_t(std::lround(std::max(-32768.0, std::min(32767.0, v)))); }

// Lowercases ASCII letters only; keys and section names are compared through it,
// case-insensitively.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string Trim(const std::string& s) {
  // An empty or all-whitespace string yields an empty result.
  size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

int32_t IntValue(const TMMIniSection& s, const char* key, int32_t def) {
  const std::string* v = s.Find(key);
  if (!v) return def;
  try {
    size_t used = 0;
    // The whole text must be a decimal integer: "12ms" or a value too big for long long (stoll
    // throws) gives def, and results beyond 32 bits are clamped.
    long long n = std::stoll(*v, &used, 10);
    return used == v->size() ? int32_t(std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, n))) : def;
  } catch (...) {
    return def;
  }
}

bool BoolValue(const TMMIniSection& s, const char* key, bool def) {
  const std::string* v = s.Find(key);
  if (!v) return def;
  std::string l = Lower(*v);
  // Accepts 1/true/yes and 0/false/no in any case; any other text gives def.
  if (l == "1" || l == "true" || l == "yes") return true;
  if (l == "0" || l == "false" || l == "no") return false;
  return def;
}

// Runs `process` on a buffer of 16-bit samples in place, whatever its
// alignment in memory.
template <class F>
void OnSamples(TMMBuffer& buffer, const TMMWaveFormat* f, F process) {
  const int channels = f->nChannels;
  // Uses the smaller of Count and Capacity; a stereo Count of 4098 gives 1024 frames and leaves
  // the last two bytes unprocessed.
  const int32_t frames = std::max(0, std::min(buffer.Count, buffer.Capacity)) / (2 * channels);
  if (frames <= 0) return;
  std::vector<int16_t> samples(size_t(frames) * channels);
  // Copying into an int16_t vector and back avoids reading samples at whatever alignment the
  // buffer data has.
  std::memcpy(samples.data(), buffer.Data, samples.size() * 2);
  process(samples.data(), frames, channels, int32_t(f->nSamplesPerSec));
  std::memcpy(buffer.Data, samples.data(), samples.size() * 2);
}

}  // namespace

// ---- INI ------------------------------------------------------------------------------

const std::string* TMMIniSection::Find(const std::string& key) const {
  std::string k = Lower(key);
  for (const auto& kv : Keys)
    if (Lower(kv.first) == k) return &kv.second;
  return nullptr;
}

std::vector<TMMIniSection> ReadIniSections(const std::wstring& file) {
  std::vector<TMMIniSection> sections;
#ifdef _WIN32
  std::ifstream in(file.c_str(), std::ios::binary);
#else
  std::ifstream in(WideToUtf8(file), std::ios::binary);
#endif
  // A missing or unreadable file yields an empty list.
  if (!in) return sections;
  std::string text((std::istreambuf_iterator<char>(in)), {});
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(text.substr(pos, end - pos));
    // Splitting on CR or LF alone makes a CRLF pair yield an empty line, which the next check
    // skips.
    pos = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      // A header without ']' is ignored, and key lines under it go to the previous section.
      if (close == std::string::npos) continue;
      sections.push_back({Trim(line.substr(1, close - 1)), {}});
    } else if (!sections.empty()) {
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      sections.back().Keys.emplace_back(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
    }
  }
  return sections;
}

// ---- TMMEqualizer ------------------------------------------------------------------------

TMMEqualizer::TMMEqualizer(TComponent* owner) : TMMDSPComponent(owner) { Enabled = false; }

void TMMEqualizer::SetFilter(int i, double lower, double upper, double gainDb) {
  // at() throws std::out_of_range for a bad band index; Lower is kept at 0 or above and Upper
  // never below it.
  TMMEQFilter& f = filters_.at(size_t(i));
  f.Lower = std::max(0.0, lower);
  f.Upper = std::max(f.Lower, upper);
  f.Gain = gainDb;
  // Marking dirty makes the next Process or Response call redesign every band.
  dirty_ = true;
}

void TMMEqualizer::SetGain(int i, double gainDb) {
  filters_.at(size_t(i)).Gain = gainDb;
  dirty_ = true;
}

void TMMEqualizer::SetPWaveFormat(const TMMWaveFormat* format) {
  TMMDSPComponent::SetPWaveFormat(format);
  // The rate is taken only from a format that has a positive one, but the design is marked stale
  // either way.
  if (format && format->nSamplesPerSec > 0) SampleRate = int32_t(format->nSamplesPerSec);
  dirty_ = true;
}

// Each band is a peaking filter centred on the band's geometric middle with
// the band's width in octaves; a band from 0 Hz is a low shelf at its upper
// edge. Bands are designed at the chain's real rate and end just below
// Nyquist; a band that lies wholly above it is left flat.
void TMMEqualizer::Design(int32_t rate) {
  for (int i = 0; i < kBands; ++i) {
    const TMMEQFilter& f = filters_[size_t(i)];
    Biquad& q = biquads_[size_t(i)];
    Biquad fresh;
    // Each band gets fresh coefficients but keeps its past inputs and outputs, so changing a gain
    // during play does not restart the filter from silence.
    std::memcpy(fresh.x1, q.x1, sizeof q.x1);
    std::memcpy(fresh.x2, q.x2, sizeof q.x2);
    std::memcpy(fresh.y1, q.y1, sizeof q.y1);
    std::memcpy(fresh.y2, q.y2, sizeof q.y2);
    q = fresh;
    // A band with zero gain or no upper edge, or a non-positive rate, keeps the default
    // coefficients.
    if (f.Gain == 0 || f.Upper <= 0 || rate <= 0) continue;
    // A is the square root of the linear gain: +6 dB gives A of about 1.41.
    const double A = std::pow(10.0, f.Gain / 40.0);
    // At 44100 Hz no band reaches above 19845 Hz.
    const double top = 0.45 * rate;
    if (f.Lower <= 0) {  // low shelf
      const double w = 2 * kPi * std::min(f.Upper, top) / rate;
      const double cw = std::cos(w), alpha = std::sin(w) / 2 * std::sqrt(2.0);
      const double sa = 2 * std::sqrt(A) * alpha;
      const double a0 = (A + 1) + (A - 1) * cw + sa;
      q.b0 = A * ((A + 1) - (A - 1) * cw + sa) / a0;
      q.b1 = 2 * A * ((A - 1) - (A + 1) * cw) / a0;
      q.b2 = A * ((A + 1) - (A - 1) * cw - sa) / a0;
      q.a1 = -2 * ((A - 1) + (A + 1) * cw) / a0;
      q.a2 = ((A + 1) + (A - 1) * cw - sa) / a0;
      continue;
    }
    if (f.Lower >= top) continue;  // the whole band lies above what the rate can carry
    // The upper edge is at least 1 Hz above the lower and at most the cap.
    const double upper = std::min(std::max(f.Upper, f.Lower + 1), top);
    // A 1000 to 4000 Hz band centres on 2000 Hz with a width of 2 octaves; widths below 0.1 octave
    // are raised to it.
    const double centre = std::sqrt(f.Lower * upper);
    const double octaves = std::max(0.1, std::log2(upper / f.Lower));
    const double w = 2 * kPi * centre / rate;
    const double sw = std::sin(w), cw = std::cos(w);
    const double alpha = sw * std::sinh(std::log(2.0) / 2 * octaves * w / sw);
    const double a0 = 1 + alpha / A;
    q.b0 = (1 + alpha * A) / a0;
    q.b1 = -2 * cw / a0;
    q.b2 = (1 - alpha * A) / a0;
    q.a1 = -2 * cw / a0;
    q.a2 = (1 - alpha / A) / a0;
  }
  // The rate is kept so a change of chain rate forces a new design.
  designedRate_ = rate;
  dirty_ = false;
}

void TMMEqualizer::Process(int16_t* samples, int32_t frames, int channels, int32_t rate) {
  if (dirty_ || rate != designedRate_) Design(rate);
  // Channels are held to 1 or 2 so c only ever indexes the left or right filter state.
  channels = std::max(1, std::min(2, channels));
  for (int32_t n = 0; n < frames; ++n) {
    for (int c = 0; c < channels; ++c) {
      double v = samples[size_t(n) * channels + c];
      for (Biquad& q : biquads_) {
        // Flat bands are skipped, so they cost nothing and their state does not advance.
        if (q.b0 == 1 && q.b1 == 0 && q.b2 == 0 && q.a1 == 0 && q.a2 == 0) continue;
        double y = q.b0 * v + q.b1 * q.x1[c] + q.b2 * q.x2[c] - q.a1 * q.y1[c] - q.a2 * q.y2[c];
        q.x2[c] = q.x1[c];
        q.x1[c] = v;
        q.y2[c] = q.y1[c];
        q.y1[c] = y;
        v = y;
      }
      // Bands are chained per sample in double precision and clipped only once, after the last
      // band.
      samples[size_t(n) * channels + c] = Saturate(v);
    }
  }
}

double TMMEqualizer::Response(double hz, int32_t rate) {
  if (dirty_ || rate != designedRate_) Design(rate);
  // A non-positive rate reports 0 dB; otherwise each band's dB magnitude at hz is summed, a flat
  // band adding 0.
  if (rate <= 0) return 0;
  const std::complex<double> z1 = std::polar(1.0, -2 * kPi * hz / rate), z2 = z1 * z1;
  double db = 0;
  for (const Biquad& q : biquads_)
    db += 20 * std::log10(std::abs((q.b0 + q.b1 * z1 + q.b2 * z2) / (1.0 + q.a1 * z1 + q.a2 * z2)));
  return db;
}

void TMMEqualizer::BufferLoad(TMMBuffer& buffer, bool& more) {
  // The base class fills the buffer first; the equalizer then changes it in place.
  TMMDSPComponent::BufferLoad(buffer, more);
  const TMMWaveFormat* f = PWaveFormat();
  if (!Enabled || !Processable(f)) return;
  OnSamples(buffer, f, [this](int16_t* s, int32_t frames, int channels, int32_t rate) {
    Process(s, frames, channels, rate);
  });
}

// ---- TMMReverb ------------------------------------------------------------------------------

bool TMMReverb::LoadFromIniFile(const std::wstring& file, const std::wstring& name) {
  // "Hall" looks for section "Reverb.Hall"; a name already containing "Reverb." is used as it is.
  std::wstring section = name.find(L"Reverb.") == std::wstring::npos ? L"Reverb." + name : name;
  std::string wanted = Lower(WideToAnsi(section));
  for (const TMMIniSection& s : ReadIniSections(file)) {
    if (Lower(s.Name) != wanted) continue;
    // A section without a positive MaxDelay is refused before any setting changes.
    if (IntValue(s, "MaxDelay", 0) <= 0) return false;
    MaxDelay = std::min(IntValue(s, "MaxDelay", 1000), 10000);
    // InputGain and InputPan keep their current values when absent, while the other keys fall back
    // to fixed defaults.
    InputGain = IntValue(s, "InputGain", InputGain);
    InputPan = IntValue(s, "InputPan", InputPan);
    OutputGain = IntValue(s, "OutputGain", 50);
    FeedBack = IntValue(s, "FeedBack", 0);
    Filter = BoolValue(s, "Filter", true);
    for (int i = 0; i < kEchoes; ++i) {
      // Negative echo delays become 0, which Process skips.
      Echoes[size_t(i)].Delay = std::max(0, IntValue(s, ("Delay" + std::to_string(i)).c_str(), 0));
      Echoes[size_t(i)].Gain = IntValue(s, ("Gain" + std::to_string(i)).c_str(), 0);
    }
    // The description is the text after the first dot of the section name.
    Description = AnsiToWide(s.Name.substr(s.Name.find('.') + 1));
    line_.clear();  // sized again for the new delay
    return true;
  }
  return false;
}

std::vector<std::wstring> TMMReverb::PresetNames(const std::wstring& file) {
  std::vector<std::wstring> names;
  for (const TMMIniSection& s : ReadIniSections(file)) {
    size_t dot = s.Name.find('.');
    // Every section with a dot is listed, whatever comes before the dot.
    if (dot != std::string::npos) names.push_back(AnsiToWide(s.Name.substr(dot + 1)));
  }
  return names;
}

void TMMReverb::Opened() {
  // Each play restarts the echoes from silence, since Process rebuilds an empty line.
  line_.clear();
  TMMDSPComponent::Opened();
}

void TMMReverb::Process(int16_t* samples, int32_t frames, int channels, int32_t rate) {
  channels = std::max(1, std::min(2, channels));
  if (line_.empty() || channels != channels_ || rate != rate_) {
    channels_ = channels;
    rate_ = rate;
    // The line holds MaxDelay plus one frame: 1000 ms at 44100 Hz is 44101 frames, doubled for
    // stereo; 64-bit math keeps the product from overflowing.
    const size_t length = size_t(std::max<int64_t>(1, int64_t(MaxDelay) * rate / 1000 + 1));
    line_.assign(length * size_t(channels), 0.0f);
    write_ = 0;
    lowpass_[0] = lowpass_[1] = 0;
  }
  const size_t length = line_.size() / size_t(channels);
  // Left and right input gains from the pan.
  const float pan = float(std::max(-100, std::min(100, InputPan))) / 100.0f;
  // Pan +50 sends half the input gain on the left and full gain on the right into the delay line;
  // the dry signal is not panned.
  const float inGain[2] = {float(InputGain) / 100.0f * std::min(1.0f, 1.0f - pan),
                           float(InputGain) / 100.0f * std::min(1.0f, 1.0f + pan)};
  const float outGain = float(OutputGain) / 100.0f;
  // The echoes fed back must die away whatever a preset file says: the loop
  // gain stays below 0.95.
  float echoSum = 0;
  for (const TMMEcho& e : Echoes) echoSum += std::fabs(float(e.Gain)) / 100.0f;
  float feedback = float(std::max(0, std::min(95, FeedBack))) / 100.0f;
  // FeedBack 90 with two echoes at gain 60 gives 0.9 × 1.2 = 1.08, so feedback drops to 0.95 /
  // 1.2, about 0.79.
  if (feedback * echoSum > 0.95f) feedback = 0.95f / echoSum;
  for (int32_t n = 0; n < frames; ++n) {
    for (int c = 0; c < channels; ++c) {
      const float dry = samples[size_t(n) * channels + c];
      float wet = 0;
      for (const TMMEcho& e : Echoes) {
        if (e.Gain == 0) continue;
        // A delay longer than the line is held to length - 1; a zero delay would read the slot
        // about to be written, so it is skipped.
        size_t d = std::min(length - 1, size_t(int64_t(std::max(0, e.Delay)) * rate / 1000));
        if (d == 0) continue;
        size_t at = (write_ + length - d) % length;
        wet += line_[at * size_t(channels) + size_t(c)] * float(e.Gain) / 100.0f;
      }
      // A one-pole lowpass per channel moves halfway toward the new wet value each sample.
      if (Filter) wet = lowpass_[c] = lowpass_[c] + 0.5f * (wet - lowpass_[c]);
      // Mono input uses the left gain; the line stores the gained input plus the fed-back echoes.
      line_[write_ * size_t(channels) + size_t(c)] = dry * inGain[channels == 2 ? c : 0] + wet * feedback;
      samples[size_t(n) * channels + c] = Saturate(dry + wet * outGain);
    }
    // The write position advances once per frame, after every channel of that frame.
    write_ = (write_ + 1) % length;
  }
}

void TMMReverb::BufferLoad(TMMBuffer& buffer, bool& more) {
  TMMDSPComponent::BufferLoad(buffer, more);
  const TMMWaveFormat* f = PWaveFormat();
  if (!Enabled || !Processable(f)) return;
  OnSamples(buffer, f, [this](int16_t* s, int32_t frames, int channels, int32_t rate) {
    Process(s, frames, channels, rate);
  });
}

// ---- TMMConnector ---------------------------------------------------------------------------

void TMMConnector::BufferReady(TMMBuffer& buffer) {
  // Every consumer sees the buffer, with a format pointer that may be null, before it goes on down
  // the chain.
  for (const TConsumer& c : consumers_) c(buffer, PWaveFormat());
  TMMDSPComponent::BufferReady(buffer);
}
