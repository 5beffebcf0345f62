// How our encoder sounds, measured: the same speech through our encoder and
// through Debian's bcg729 encoder at 8 kbit/s, both decoded by our decoder,
// compared with the input; and the three modes against each other.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "speech_quality.h"
#include "voice_fixtures.h"

namespace orsunenc {
namespace {

using namespace quality;

std::string Folder() {
  const char* dir = getenv("BRINDLE_BINARY_DIR");
  std::string folder = std::string(dir ? dir : ".") + "/orsunenc_quality";
  std::string cmd = "mkdir -p '" + folder + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
  return folder;
}

// Speech of one espeak-ng voice, resampled by sox to 8 kHz.
std::vector<int16_t> Spoken(const std::string& voice, const std::string& text) {
  const std::string folder = Folder();
  const std::string wav = folder + "/" + voice + ".wav", raw = folder + "/" + voice + ".raw";
  const std::string cmd = "espeak-ng -v " + voice + " -s 150 -w '" + wav + "' '" + text + "' && sox -D '" + wav +
                          "' -r 8000 -c 1 -b 16 -e signed-integer -t raw '" + raw + "'";
  EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
  return voicecodec::streams::ReadRawSamples(raw);
}

// A tone sweeping from 100 Hz to 3400 Hz, made by sox.
std::vector<int16_t> Sweep() {
  const std::string raw = Folder() + "/sweep.raw";
  const std::string cmd = "sox -D -n -r 8000 -c 1 -b 16 -e signed-integer -t raw '" + raw +
                          "' synth 4 sine 100-3400 vol 0.5";
  EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
  return voicecodec::streams::ReadRawSamples(raw);
}

struct Signal {
  std::string name;
  std::vector<int16_t> pcm;
};

std::vector<Signal> Signals() {
  const std::string text = "Please leave your message after the tone. I will call you back tomorrow morning.";
  return {
      {"en-us male", Spoken("en-us", text)},
      {"en female", Spoken("en+f3", text)},
      {"de male", Spoken("de", "Bitte hinterlassen Sie eine Nachricht nach dem Signalton.")},
      {"fr female", Spoken("fr+f2", "Laissez un message après le bip sonore, merci beaucoup.")},
      {"sweep", Sweep()},
  };
}

// Per signal, our 8 kbit/s mode beats bcg729 on both measures, and each
// higher mode has the lower spectral distance. The segmental SNR of the
// modes is compared on the average over the signals: on a pure tone the
// 11.8 kbit/s post-filter (stronger harmonic weighting of Annex E) costs
// more waveform SNR than its ten pulses gain, while its spectrum stays closer.
TEST(EncoderQuality, AtLeastAsGoodAsBcg729AndBetterWithEachMode) {
  printf("\n%-12s %22s %22s %22s %22s\n", "signal", "bcg729 8k (SNR / LSD)", "ours SP", "ours HQ", "ours SHQ");
  Scores mean_theirs{0, 0}, mean[3] = {};
  const std::vector<Signal> signals = Signals();
  auto row = [](const char* name, const Scores& theirs, const Scores ours[3]) {
    printf("%-12s %10.2f / %5.2f dB %10.2f / %5.2f dB %10.2f / %5.2f dB %10.2f / %5.2f dB\n", name,
           theirs.segmental_snr, theirs.spectral_distance, ours[0].segmental_snr, ours[0].spectral_distance,
           ours[1].segmental_snr, ours[1].spectral_distance, ours[2].segmental_snr, ours[2].spectral_distance);
  };
  for (const Signal& s : signals) {
    ASSERT_GT(s.pcm.size(), 8000u) << s.name;
    const Scores theirs = Measure(s.pcm, Bcg729ThroughBlocks(s.pcm));
    Scores ours[3];
    for (int mode = 0; mode < 3; mode++) ours[mode] = Measure(s.pcm, OursThroughBlocks(mode, s.pcm));
    row(s.name.c_str(), theirs, ours);
    SCOPED_TRACE(s.name);
    EXPECT_GE(ours[1].segmental_snr, theirs.segmental_snr);
    EXPECT_LE(ours[1].spectral_distance, theirs.spectral_distance);
    EXPECT_LT(ours[2].spectral_distance, ours[1].spectral_distance);
    EXPECT_LT(ours[1].spectral_distance, ours[0].spectral_distance);
    mean_theirs.segmental_snr += theirs.segmental_snr / signals.size();
    mean_theirs.spectral_distance += theirs.spectral_distance / signals.size();
    for (int mode = 0; mode < 3; mode++) {
      mean[mode].segmental_snr += ours[mode].segmental_snr / signals.size();
      mean[mode].spectral_distance += ours[mode].spectral_distance / signals.size();
    }
  }
  row("mean", mean_theirs, mean);
  EXPECT_GT(mean[2].segmental_snr, mean[1].segmental_snr);
  EXPECT_GT(mean[1].segmental_snr, mean[0].segmental_snr);
}

}  // namespace
}  // namespace orsunenc
