#include "reference.h"

#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace ambrel {
namespace testing {

Pcm DecodeWithReference(const std::string& path, int mono_mode) {
  static const bool initialised = [] {
    mpg123_init();
    return true;
  }();
  (void)initialised;
  Pcm pcm;
  int err = 0;
  mpg123_handle* mh = mpg123_new("generic", &err);
  if (!mh) throw std::runtime_error("mpg123_new failed");
  mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  static const long kMono[4] = {0, MPG123_MONO_LEFT, MPG123_MONO_RIGHT, MPG123_MONO_MIX};
  if (mono_mode) mpg123_param(mh, MPG123_ADD_FLAGS, kMono[mono_mode], 0);
  mpg123_format_none(mh);
  for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
    mpg123_format(mh, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  if (mpg123_open(mh, path.c_str()) != MPG123_OK) {
    mpg123_delete(mh);
    throw std::runtime_error("mpg123_open failed: " + path);
  }
  long rate = 0;
  int channels = 0, encoding = 0;
  unsigned char buf[16384];
  for (;;) {
    size_t done = 0;
    const int r = mpg123_read(mh, buf, sizeof buf, &done);
    if (r == MPG123_NEW_FORMAT) {
      mpg123_getformat(mh, &rate, &channels, &encoding);
      pcm.sample_rate = static_cast<int>(rate);
      pcm.channels = channels;
    }
    const int16_t* s = reinterpret_cast<const int16_t*>(buf);
    pcm.samples.insert(pcm.samples.end(), s, s + done / 2);
    if (r == MPG123_DONE || (r != MPG123_OK && r != MPG123_NEW_FORMAT)) break;
  }
  mpg123_close(mh);
  mpg123_delete(mh);
  return pcm;
}

std::string FixtureDir() {
  const char* bin = std::getenv("BRINDLE_BINARY_DIR");
  std::string dir = std::string(bin ? bin : ".") + "/layer3-fixtures";
  mkdir(dir.c_str(), 0755);
  return dir;
}

static bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

static void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Several test programs make the same fixtures at once: each writes under a
// name of its own and renames, so that nobody reads a half-written file.
static std::string TempName(const std::string& path) {
  return path + ".part" + std::to_string(getpid());
}

static void Publish(const std::string& temp, const std::string& path) {
  if (std::rename(temp.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot rename " + temp);
}

std::string MakeSignal(int rate, int channels, double seconds) {
  std::string path = FixtureDir() + "/signal-" + std::to_string(rate) + "-" + std::to_string(channels);
  if (seconds != 1.5) path += "-" + std::to_string(int(seconds * 1000)) + "ms";
  path += ".wav";
  if (Exists(path)) return path;
  // A sweep and a square wave (left and right differ, so that stereo coding
  // has work) under a tremolo, then plucked strings whose attacks make the
  // encoder switch to short blocks.
  char cmd[1024];
  std::snprintf(cmd, sizeof cmd,
                "sox -D "
                "\"|sox -D -n -r %d -c %d -p synth %.2f sine 220-3000 square 330 tremolo 2 90 gain -6\" "
                "\"|sox -D -n -r %d -c %d -p synth %.2f pluck 220 pluck 330 repeat 1 gain -3\" -b 16 -t wav %s",
                rate, channels, seconds * 0.6, rate, channels, seconds * 0.2, TempName(path).c_str());
  Run(cmd);
  Publish(TempName(path), path);
  return path;
}

std::string MakeBursts(int rate, int channels) {
  const std::string path = FixtureDir() + "/bursts-" + std::to_string(rate) + "-" +
                           std::to_string(channels) + ".wav";
  if (Exists(path)) return path;
  char cmd[512];
  std::snprintf(cmd, sizeof cmd,
                "sox -D -n -r %d -c %d -b 16 -t wav %s synth 0.02 noise highpass 2000 "
                "pad 0 0.06 repeat 30 gain -6 2>/dev/null",
                rate, channels, TempName(path).c_str());
  Run(cmd);
  Publish(TempName(path), path);
  return path;
}

std::string MakeChordWithBursts(int rate, int channels, double gap) {
  const std::string path = FixtureDir() + "/chord-bursts-" + std::to_string(rate) + "-" +
                           std::to_string(channels) + "-" + std::to_string(int(gap * 1000)) + "ms.wav";
  if (Exists(path)) return path;
  char cmd[512];
  std::snprintf(cmd, sizeof cmd,
                "sox -D -m \"|sox -D -n -r %d -c %d -p synth %.3f sine 220 sine 330 gain -10\" "
                "\"|sox -D -n -r %d -c %d -p synth 0.02 noise pad 0 %.3f repeat 29 gain -6\" -b 16 -t wav %s",
                rate, channels, 30 * (0.02 + gap), rate, channels, gap, TempName(path).c_str());
  Run(cmd);
  Publish(TempName(path), path);
  return path;
}

std::string EncodeMp3(const std::string& name, const std::string& wav, const std::string& options) {
  const std::string path = FixtureDir() + "/" + name + ".mp3";
  if (Exists(path)) return path;
  Run("lame --quiet -t " + options + " " + wav + " " + TempName(path));
  Publish(TempName(path), path);
  return path;
}

std::string MakeMp3(const std::string& name, int rate, int channels, const std::string& options,
                    double seconds) {
  char khz[16];
  std::snprintf(khz, sizeof khz, "%g", rate / 1000.0);
  return EncodeMp3(name, MakeSignal(rate, channels, seconds), "--resample " + std::string(khz) + " " + options);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  FILE* f = std::fopen(TempName(path).c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path);
  Publish(TempName(path), path);
}

Pcm Channel(const Pcm& stereo, int which) {
  Pcm out;
  out.channels = 1;
  out.sample_rate = stereo.sample_rate;
  for (size_t i = 0; i + 1 < stereo.samples.size(); i += 2) {
    const int l = stereo.samples[i], r = stereo.samples[i + 1];
    out.samples.push_back(static_cast<int16_t>(which == 0 ? l : which == 1 ? r : (l + r) / 2));
  }
  return out;
}

Difference Compare(const Pcm& a, const Pcm& b) {
  Difference d;
  const size_t n = a.samples.size() < b.samples.size() ? a.samples.size() : b.samples.size();
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const int diff = std::abs(int(a.samples[i]) - int(b.samples[i]));
    if (diff > d.max) d.max = diff;
    sum += double(diff) * diff;
  }
  d.compared = n;
  d.rms = n ? std::sqrt(sum / n) : 0.0;
  return d;
}

}  // namespace testing
}  // namespace ambrel
