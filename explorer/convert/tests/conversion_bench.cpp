// How much faster than real time a WAV file becomes a voice file: ten
// minutes of 44.1 kHz 16-bit stereo (a chirp with noise, written through the
// wave-file library) converted to each voice mode. Run by hand:
//   build/native/bin/conversion_bench [folder]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "convert/VoiceConversion.h"
#include "Sorbin.h"

namespace {

struct QuietView : dovrel::ConversionView {
  void Begin(const std::wstring&) override {}
  bool Progress(int) override { return true; }
  bool AskOverwrite(const std::wstring&) override { return true; }
  void Warning(const std::wstring& t) override { std::fprintf(stderr, "warning: %ls\n", t.c_str()); }
  void Error(const std::wstring& t) override { std::fprintf(stderr, "error: %ls\n", t.c_str()); }
};

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp";
  const std::string wav = folder + "/conversion_bench.wav";
  const double seconds = 600;
  const int rate = 44100;
  SorbinHandle w = WriteWaveHeader(wav.c_str(), 16, 2, rate);
  if (!w) return 1;
  std::vector<int16_t> chunk(2 * rate);
  uint32_t noise = 1;
  for (int s = 0; s < int(seconds); ++s) {
    for (int i = 0; i < rate; ++i) {
      const double t = s + double(i) / rate;
      noise = noise * 1664525u + 1013904223u;
      const double v = 8000 * std::sin(2 * M_PI * (200 + 30 * std::fmod(t, 60)) * t) + (int32_t(noise) >> 20);
      chunk[2 * i] = int16_t(v);
      chunk[2 * i + 1] = int16_t(-v / 2);
    }
    WriteWaveFile(w, chunk.data(), int32_t(chunk.size() * 2));
  }
  CloseWriteWaveFile(w);

  const char* names[] = {"SP", "HQ", "SHQ"};
  for (int mode = 0; mode < 3; ++mode) {
    QuietView view;
    SetAudioEncoderQuality_A(mode);
    const auto start = std::chrono::steady_clock::now();
    const dovrel::ConvertResult r = dovrel::ConvertWavToVoice(wav, mode, view);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-3s: %.2f s for %.0f s of 44.1 kHz stereo, %.1fx real time%s\n", names[mode], took, seconds,
                seconds / took, r == dovrel::ConvertResult::Converted ? "" : " (FAILED)");
  }
  std::remove(wav.c_str());
  std::remove(dovrel::TargetPath(wav, "dvf").c_str());
  return 0;
}
