// Encoding speed: microseconds per 10 ms frame in each mode, and Debian's
// bcg729 encoder at 8 kbit/s on the same speech, timed in the same rounds
// (interleaved, the order turned every other round; CPU time).
//
//   orsunenc_bench [seconds [mode]]
//
// With a mode (0, 1, 2) only that mode and bcg729 are measured. For
// profiling and instruction counts (perf, callgrind), a mode of 9 runs our
// 8 kbit/s encoding once and nothing else, 8 the same for bcg729.
//
// Built without the sanitizers, also in the native build. Real time is
// 10000 us per frame.
#include <stdio.h>
#include <stdlib.h>

#include "bcg729_stream.h"
#include "bench_timing.h"
#include "speech_quality.h"
#include "voice_fixtures.h"

using namespace orsunenc::quality;
using namespace voicecodec::bench;

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? atof(argv[1]) : 5.0;
  const int only = argc > 2 ? atoi(argv[2]) : -1;
#if defined(__SANITIZE_ADDRESS__)
  printf("note: built with AddressSanitizer; the figures are not representative\n");
#endif
  std::vector<int16_t> speech = voicecodec::streams::SpeechFixture();
  if (speech.empty()) speech = voicecodec::streams::SyntheticSpeech(600);
  speech.resize(speech.size() / VOICE_SP_SAMPLES * VOICE_SP_SAMPLES + VOICE_SP_SAMPLES, 0);
  const size_t frames = speech.size() / 80;
  if (only == 8 || only == 9) {
    QuietStdout quiet;
    for (int round = 0; round < (seconds > 0 ? int(seconds) : 1); round++) {
      if (only == 9) EncodeBlocks(VOICE_MODE_HQ, speech);
      else voicecodec::streams::Bcg729Encode(speech);
    }
    return 0;
  }

  const char* names[3] = {"SP  6.4 kbit/s  ours", "HQ  8 kbit/s    ours", "SHQ 11.8 kbit/s ours"};
  std::vector<Work> works;
  for (int mode = 0; mode < 3; mode++) {
    if (only >= 0 && mode != only) continue;
    // Every chunk makes a whole block: the last one, padded, counts too.
    const size_t chunk = ChunkSamples(mode);
    const size_t coded = (speech.size() + chunk - 1) / chunk * (chunk / 80);
    works.push_back({names[mode], coded, [&speech, mode] { EncodeBlocks(mode, speech); }});
  }
  works.push_back({"HQ  8 kbit/s    bcg729", frames, [&speech] { voicecodec::streams::Bcg729Encode(speech); }});
  std::vector<Timing> t;
  {
    QuietStdout quiet;  // the decoder in the loop reports LSP corrections
    t = Interleaved(works, seconds);
  }

  const Timing& peer = t.back();
  printf("encoder (%zu frames of speech)  us/frame min  median  frames/s (min)  ratio to bcg729 min / median\n",
         frames);
  for (size_t k = 0; k < works.size(); k++) {
    printf("%-24s %10.2f %7.2f %12.0f %10.2f / %.2f\n", works[k].name.c_str(), t[k].min, t[k].median,
           1e6 / t[k].min, t[k].min / peer.min, t[k].median / peer.median);
  }
  return 0;
}
