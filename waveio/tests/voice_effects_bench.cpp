// How much faster than real time each voice effect runs: one minute of a
// speech-like signal (a gliding tone with noise) through every effect at
// full level, in buffers of 5120 samples. Run by hand; not part of the tests.
#include <math.h>
#include <stdio.h>

#include <chrono>
#include <memory>
#include <vector>

#include "voice_effect.h"

int main() {
  const size_t seconds = 60, n = seconds * 8000, buffer = 5120;
  std::vector<int16_t> signal(n);
  uint32_t noise = 1;
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    noise = noise * 1664525u + 1013904223u;
    phase += 2 * M_PI * (150 + 100 * sin(i / 4000.0)) / 8000.0;
    signal[i] = int16_t(9000 * sin(phase) + int32_t(noise >> 20) - 2048);
  }
  std::unique_ptr<waveio::VoiceEffect> fx(new waveio::VoiceEffect());
  printf("effect  ms per minute  times real time\n");
  for (int effect = 1; effect <= 16; ++effect) {
    std::vector<int16_t> work = signal;
    fx->Prepare(int8_t(effect), 127);
    const auto start = std::chrono::steady_clock::now();
    for (size_t at = 0; at + buffer <= n; at += buffer) fx->Apply(work.data() + at, buffer);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    printf("%6d  %13.1f  %15.0f\n", effect, ms, seconds * 1000.0 / ms);
  }
  return 0;
}
