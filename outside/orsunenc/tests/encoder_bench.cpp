// Encoding speed: microseconds per 10 ms frame in each mode, and Debian's
// bcg729 encoder at 8 kbit/s on the same speech in the same run.
//
//   orsunenc_bench [seconds-per-measurement [mode]]
//
// With a mode (0, 1, 2) only that mode is measured, for profiling.
//
// Built without the sanitizers, also in the native build. Real time is
// 10000 us per frame; the factor over real time is printed beside each.
#include <stdio.h>
#include <stdlib.h>

#include "bcg729_stream.h"
#include "bench_timing.h"
#include "speech_quality.h"
#include "voice_fixtures.h"

using namespace orsunenc::quality;
using voicecodec::bench::MicrosecondsPerFrame;

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? atof(argv[1]) : 1.0;
  const int only = argc > 2 ? atoi(argv[2]) : -1;
#if defined(__SANITIZE_ADDRESS__)
  printf("note: built with AddressSanitizer; the figures are not representative\n");
#endif
  std::vector<int16_t> speech = voicecodec::streams::SpeechFixture();
  if (speech.empty()) speech = voicecodec::streams::SyntheticSpeech(600);
  speech.resize(speech.size() / VOICE_SP_SAMPLES * VOICE_SP_SAMPLES + VOICE_SP_SAMPLES, 0);
  const size_t frames = speech.size() / 80;

  double ours[3], theirs;
  {
    voicecodec::bench::QuietStdout quiet;  // the decoder in the loop reports LSP corrections
    for (int mode = 0; mode < 3; mode++) {
      ours[mode] = 0;
      if (only >= 0 && mode != only) continue;
      ours[mode] = MicrosecondsPerFrame(frames, seconds, [&] { EncodeBlocks(mode, speech); });
    }
    theirs = only >= 0 ? 1 : MicrosecondsPerFrame(frames, seconds, [&] { voicecodec::streams::Bcg729Encode(speech); });
  }

  printf("encoder (%zu frames of speech)  us/frame  x real time  ratio to bcg729\n", frames);
  const char* names[3] = {"SP  6.4 kbit/s  ours  ", "HQ  8 kbit/s    ours  ", "SHQ 11.8 kbit/s ours  "};
  for (int mode = 0; mode < 3; mode++) {
    printf("%s          %7.2f  %10.1f  %6.2f\n", names[mode], ours[mode], 10000 / ours[mode], ours[mode] / theirs);
  }
  printf("HQ  8 kbit/s    bcg729          %7.2f  %10.1f  %6.2f\n", theirs, 10000 / theirs, 1.0);
  return 0;
}
