// The CPU the player's chain takes per second of audio, by hand (not a
// test): a file decoded by its source (MPEG or WAV), converted to 16-bit
// stereo, through the equalizer and the reverb, and analysed for the level
// meters and the spectrum as the connector hands each played buffer on,
// into a sink that plays as fast as it is pulled.
//   player_chain_bench.exe <file.mp3|file.wav> [passes]
// Prints the process's CPU time per second of audio in percent of one core.
#include <windows.h>

#include <cstdio>
#include <string>

#include "mmtools/mmanalysis.h"
#include "mmtools/mmeffects.h"
#include "mmtools/mmmpeg.h"
#include "mmtools/mmpcm.h"
#include "mmtools/mmwave.h"
#include "mmtools/mmwaveout.h"

namespace {

double CpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto s = [](const FILETIME& t) { return (double(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) / 1e7; };
  return s(kernel) + s(user);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::printf("usage: player_chain_bench <file.mp3|file.wav> [passes]\n");
    return 2;
  }
  const std::wstring path = argv[1];
  const int passes = argc > 2 ? _wtoi(argv[2]) : 3;
  if (!LoadMpegLibrary()) return 1;
  SetMMErrorHandler([](const std::wstring& m) { std::printf("error: %s\n", WideToUtf8(m).c_str()); });

  TComponent owner(nullptr);
  auto* mpeg = new TMMMPEGFile(&owner);
  auto* wave = new TMMWaveFile(&owner);
  auto* conv = new TMMPCMConverter(&owner);
  auto* eq = new TMMEqualizer(&owner);
  auto* reverb = new TMMReverb(&owner);
  auto* out = new TMMWaveOut(&owner);
  auto* meters = new TMMConnector(&owner);
  wave->Wave()->SetTimeFormat(tfMillisecond);
  if (CheckMpegFile(path)) {
    mpeg->SetFileName(path);
    conv->SetInput(mpeg);
  } else if (CheckWaveFile(path, kWaveModeFile)) {
    wave->Wave()->SetFileName(path);
    conv->SetInput(wave);
  } else {
    std::printf("not an MPEG or WAV file\n");
    return 1;
  }
  // The heaviest settings: every band boosted or cut, a reverb of eight echoes.
  for (int i = 0; i < TMMEqualizer::kBands; ++i) eq->SetGain(i, i % 2 ? 6.0 : -6.0);
  eq->Enabled = true;
  for (int i = 0; i < TMMReverb::kEchoes; ++i) reverb->Echoes[size_t(i)] = {40 + 37 * i, 60 - 6 * i};
  reverb->FeedBack = 30;
  reverb->Enabled = true;
  eq->SetInput(conv);
  reverb->SetInput(eq);
  out->SetInput(reverb);
  out->SetOutput(meters);
  int analysed = 0;
  meters->Attach([&](const TMMBuffer& b, const TMMWaveFormat* f) {
    if (!f) return;
    LevelPercent(PeakDb(b.Data, b.Count, *f, 0));
    LevelPercent(PeakDb(b.Data, b.Count, *f, 1));
    Spectrum(b.Data, b.Count, *f, 64);
    ++analysed;
  });
  auto device = std::make_unique<TMMTestSink>();
  TMMTestSink* sink = device.get();
  out->SetDevice(std::move(device));

  double audio = 0, cpu = 0;
  for (int pass = 0; pass < passes; ++pass) {
    int64_t bytes = 0;
    const double before = CpuSeconds();
    out->Start();
    while (sink->Pull()) {
      bytes += int64_t(sink->Recorded.size());
      sink->Recorded.clear();
    }
    const TMMWaveFormat* f = out->PWaveFormat();
    if (f && f->nAvgBytesPerSec) audio += double(bytes) / f->nAvgBytesPerSec;
    out->Close();
    cpu += CpuSeconds() - before;
  }
  std::printf("%.1f s of audio in %.3f s of CPU: %.2f %% of one core, %d buffers analysed\n", audio, cpu,
              audio > 0 ? 100.0 * cpu / audio : 0.0, analysed);
  return 0;
}
