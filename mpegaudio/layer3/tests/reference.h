// Test support: Debian's libmpg123 (generic decoder, no gapless trimming) as
// the reference decoder, and fixtures made with sox and lame.
#pragma once

#include <string>

#include "frame_walker.h"

namespace ambrel {
namespace testing {

// Decodes a file with libmpg123. mono_mode: 0 both channels, 1 left only,
// 2 right only, 3 mixed to mono.
Pcm DecodeWithReference(const std::string& path, int mono_mode = 0);

// Folder for generated fixtures inside the build folder.
std::string FixtureDir();

// Makes (once) a WAV test signal of the given rate and channels: tones,
// a sweep and noise bursts, so that long and short blocks both occur.
std::string MakeSignal(int rate, int channels, double seconds = 1.5);

// Makes (once) bursts of high-passed noise between silences: every attack
// makes the encoder switch to short blocks, and the low bands stay quiet.
std::string MakeBursts(int rate, int channels);

// Makes (once) a low chord under 30 bursts of full-band noise, `gap`
// seconds apart: the encoder switches to short blocks at every burst and back
// in between (the half rates' longer granules need longer gaps), and the
// chord keeps the lowest subbands busy throughout.
std::string MakeChordWithBursts(int rate, int channels, double gap);

// Encodes the signal with lame -t and the given options; returns the path.
std::string MakeMp3(const std::string& name, int rate, int channels, const std::string& lame_options,
                    double seconds = 1.5);
// The same for any WAV file.
std::string EncodeMp3(const std::string& name, const std::string& wav, const std::string& lame_options);

// Writes a file (under a temporary name, then renamed).
void WriteFile(const std::string& path, const std::vector<uint8_t>& data);

// One channel of a stereo decode: 0 left, 1 right, 2 their mean.
Pcm Channel(const Pcm& stereo, int which);

struct Difference {
  int max = 0;
  double rms = 0.0;
  size_t compared = 0;
};
Difference Compare(const Pcm& a, const Pcm& b);

}  // namespace testing
}  // namespace ambrel
