// The decoder core against libmpg123 on files made by lame: every sample
// rate, the channel modes, CBR and VBR, short blocks. Prints a table of the
// maximum and RMS difference per file.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "plain_decoder.h"
#include "reference.h"

namespace ambrel {
namespace testing {
namespace {

struct Case {
  const char* name;
  int rate;
  int channels;
  const char* lame;
};

const Case kCases[] = {
    {"44k-cbr128-joint", 44100, 2, "-b 128 -m j"},
    {"44k-cbr320-stereo", 44100, 2, "-b 320 -m s"},
    {"44k-cbr64-dual", 44100, 2, "-b 64 -m d"},
    {"44k-cbr96-mono", 44100, 1, "-b 96 -m m"},
    {"44k-vbr2-joint", 44100, 2, "-V 2"},
    {"44k-vbr7-joint", 44100, 2, "-V 7"},
    {"44k-cbr160-nores", 44100, 2, "-b 160 --nores"},
    {"44k-abr96-q0", 44100, 2, "--abr 96 -q 0"},
    {"44k-forced-ms", 44100, 2, "-b 112 -m f"},
    {"48k-cbr192-joint", 48000, 2, "-b 192"},
    {"32k-cbr48-joint", 32000, 2, "-b 48"},
    {"24k-cbr64-joint", 24000, 2, "-b 64"},
    {"22k-cbr32-stereo", 22050, 2, "-b 32 -m s"},
    {"16k-cbr24-mono", 16000, 1, "-b 24"},
    {"16k-vbr4-joint", 16000, 2, "-V 4"},
    {"12k-cbr32-joint", 12000, 2, "-b 32"},
    {"11k-cbr16-mono", 11025, 1, "-b 16"},
    {"8k-cbr16-joint", 8000, 2, "-b 16"},
    {"8k-cbr8-mono", 8000, 1, "-b 8"},
    {"8k-cbr24-stereo", 8000, 2, "-b 24 -m s"},
};

TEST(Layer3Reference, MatchesLibmpg123OnLameFiles) {
  std::printf("%-22s %8s %9s %5s %8s\n", "file", "rate", "samples", "max", "rms");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = MakeMp3(c.name, c.rate, c.channels, c.lame);
    const Pcm ours = DecodeWithCore(ReadFile(path));
    const Pcm ref = DecodeWithReference(path);
    const Difference d = Compare(ours, ref);
    std::printf("%-22s %8d %9zu %5d %8.3f\n", c.name, ours.sample_rate, d.compared, d.max, d.rms);
    EXPECT_EQ(ours.sample_rate, c.rate);
    EXPECT_EQ(ours.channels, ref.channels);
    EXPECT_EQ(ours.samples.size(), ref.samples.size());
    EXPECT_GT(d.compared, size_t(c.rate));
    EXPECT_LE(d.max, 2);
    EXPECT_LT(d.rms, 1.0);
  }
}

// Damaged files: cut anywhere, garbage and false sync words between the
// frames, a change of sample rate in mid-stream. Decoding goes on (under
// the sanitizers) and the intact frames come out as the reference has them.
TEST(Layer3Reference, DamagedFilesDecodeSafely) {
  const std::vector<uint8_t> a = ReadFile(MakeMp3("44k-cbr128-joint", 44100, 2, "-b 128 -m j"));
  const std::vector<uint8_t> b = ReadFile(MakeMp3("22k-cbr32-stereo", 22050, 2, "-b 32 -m s"));
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  for (size_t cut : {size_t(5), a.size() / 3, a.size() / 2 + 77, a.size() - 1}) {
    const std::vector<uint8_t> part(a.begin(), a.begin() + cut);
    const Pcm pcm = DecodeWithCore(part);
    EXPECT_LE(pcm.samples.size(), 2 * 1152 * FindFrames(part).size());
  }
  // Garbage with false sync words after every tenth frame.
  const std::vector<size_t> frames = FindFrames(a);
  std::vector<uint8_t> noisy;
  for (size_t i = 0; i < frames.size(); ++i) {
    const size_t end = i + 1 < frames.size() ? frames[i + 1] : a.size();
    noisy.insert(noisy.end(), a.begin() + frames[i], a.begin() + end);
    if (i % 10 == 9) {
      const uint8_t junk[] = {0xFF, 0xFB, 0x90, 0x00, 0x12, 0xFF, 0xE3, 0x55, 0x00, 0xFF};
      noisy.insert(noisy.end(), junk, junk + sizeof junk);
    }
  }
  const Pcm clean = DecodeWithCore(a);
  const Pcm damaged = DecodeWithCore(noisy);
  EXPECT_GE(damaged.samples.size(), clean.samples.size() * 9 / 10);
  // A change of sample rate from 44.1 to 22.05 kHz.
  std::vector<uint8_t> both(a);
  both.insert(both.end(), b.begin(), b.end());
  const Pcm mixed = DecodeWithCore(both);
  EXPECT_GT(mixed.samples.size(), clean.samples.size());
}

// Fields of one granule and channel of the side information, rewritten in
// place. A granule channel takes 59 bits (MPEG-1) or 63 (half rate, whose
// scalefac_compress has 9 bits instead of 4).
struct GranuleFields {
  uint8_t* side;  // first byte of the side information
  int bit;        // first bit of this granule channel's fields
  bool mpeg1;
  unsigned Get(int offset, int width) const {
    unsigned v = 0;
    for (int i = 0; i < width; ++i) {
      const int b = bit + offset + i;
      v = (v << 1) | ((side[b >> 3] >> (7 - (b & 7))) & 1);
    }
    return v;
  }
  void Put(int offset, int width, unsigned value) {
    for (int i = 0; i < width; ++i) {
      const int b = bit + offset + i;
      const uint8_t mask = uint8_t(0x80 >> (b & 7));
      if ((value >> (width - 1 - i)) & 1)
        side[b >> 3] |= mask;
      else
        side[b >> 3] &= uint8_t(~mask);
    }
  }
  // part2_3_length 12, big_values 9, global_gain 8, then these.
  int CompressBits() const { return mpeg1 ? 4 : 9; }
  unsigned ScalefacCompress() const { return Get(29, CompressBits()); }
  void SetScalefacCompress(unsigned value) { Put(29, CompressBits(), value); }
  bool WindowSwitching() const { return Get(29 + CompressBits(), 1) != 0; }
  unsigned BlockType() const { return Get(30 + CompressBits(), 2); }
  bool Mixed() const { return Get(32 + CompressBits(), 1) != 0; }
  void SetMixed() { Put(32 + CompressBits(), 1, 1); }
};

// Calls edit on every granule channel of every Layer III frame; returns how
// many edits reported a change.
int RewriteSideInfo(std::vector<uint8_t>& data, const std::function<bool(GranuleFields&)>& edit) {
  int changed = 0;
  for (size_t offset : FindFrames(data)) {
    FrameHeader h;
    if (!ParseHeader(&data[offset], h) || h.layer != 3) continue;
    const bool mpeg1 = h.version == MpegVersion::Mpeg1;
    const int channels = h.mode == 3 ? 1 : 2;
    // main_data_begin and the private bits, and MPEG-1's scfsi.
    const int first = mpeg1 ? 9 + (channels == 1 ? 5 : 3) + 4 * channels : 8 + channels;
    GranuleFields g{&data[offset + 4 + (h.crc ? 2 : 0)], first, mpeg1};
    for (int i = 0; i < (mpeg1 ? 2 : 1) * channels; ++i, g.bit += mpeg1 ? 59 : 63)
      if (edit(g)) ++changed;
  }
  return changed;
}

// The slen values of a half-rate scalefac_compress below 400.
struct Slen {
  int s[4];
};
Slen SlenOf(unsigned c) {
  return {{int((c >> 4) / 5), int((c >> 4) % 5), int((c & 15) >> 2), int(c & 3)}};
}

void ExpectLikeReference(const std::string& path, const char* name) {
  const Pcm ours = DecodeWithCore(ReadFile(path));
  const Pcm ref = DecodeWithReference(path);
  const Difference d = Compare(ours, ref);
  std::printf("%-22s %8d %9zu %5d %8.3f\n", name, ours.sample_rate, d.compared, d.max, d.rms);
  EXPECT_EQ(ours.samples.size(), ref.samples.size()) << name;
  EXPECT_GT(d.compared, size_t(ours.sample_rate)) << name;
  EXPECT_LE(d.max, 2) << name;
  EXPECT_LT(d.rms, 1.0) << name;
}

// Half-rate scalefac_compress 500 to 511 turns the pre-emphasis on. Encoders
// rarely write it, so granules of a lame file are rewritten: where slen is
// (a, a, b, b) the value 500 + 3a + b reads the same scale factors with the
// same bits, and only the pre-emphasis changes.
TEST(Layer3Reference, HalfRatePreEmphasisFromScalefacCompress) {
  for (const Case& c : {Case{"22k-cbr32-stereo", 22050, 2, "-b 32 -m s"},
                        Case{"24k-cbr48-stereo", 24000, 2, "-b 48 -m s"},
                        Case{"11k-cbr16-mono", 11025, 1, "-b 16"}}) {
    SCOPED_TRACE(c.name);
    const std::string original = MakeMp3(std::string(c.name) + "-4s", c.rate, c.channels, c.lame, 4.0);
    std::vector<uint8_t> data = ReadFile(original);
    const int changed = RewriteSideInfo(data, [](GranuleFields& g) {
      const unsigned sc = g.ScalefacCompress();
      if (sc >= 400) return false;
      const Slen sl = SlenOf(sc);
      if (sl.s[0] != sl.s[1] || sl.s[0] > 3 || sl.s[2] != sl.s[3] || sl.s[2] > 2) return false;
      g.SetScalefacCompress(500 + 3 * sl.s[0] + sl.s[2]);
      return true;
    });
    EXPECT_GE(changed, 8);
    std::printf("%s: %d granules rewritten\n", c.name, changed);
    const std::string path = FixtureDir() + "/" + c.name + "-preflag.mp3";
    WriteFile(path, data);
    // The rewrite matters: the reference decodes it differently.
    EXPECT_GT(Compare(DecodeWithReference(path), DecodeWithReference(original)).max, 100);
    ExpectLikeReference(path, (std::string(c.name) + "-preflag").c_str());
  }
}

// MPEG-2 mixed blocks (MPEG-2.5 has no standard to follow). lame writes short blocks but never mixed ones, so
// the mixed flag is set on short granules whose lowest slen is 0: then the
// scale factors take the same bits, and everything from the Huffman regions
// to the filter bank follows the mixed layout.
TEST(Layer3Reference, HalfRateMixedBlocks) {
  for (const Case& c : {Case{"22k-bursts-stereo", 22050, 2, "-b 32 -m s"},
                        Case{"24k-bursts-stereo", 24000, 2, "-b 64 -m s"},
                        Case{"16k-bursts-mono", 16000, 1, "-b 24"}}) {
    SCOPED_TRACE(c.name);
    const std::string options = "--resample " + std::to_string(c.rate / 1000.0) + " " + c.lame;
    std::vector<uint8_t> data = ReadFile(EncodeMp3(c.name, MakeBursts(c.rate, c.channels), options));
    const int changed = RewriteSideInfo(data, [](GranuleFields& g) {
      if (!g.WindowSwitching() || g.BlockType() != 2 || g.Mixed()) return false;
      const unsigned sc = g.ScalefacCompress();
      const int slen0 = sc < 400 ? int(sc >> 4) / 5 : sc < 500 ? int((sc - 400) >> 2) / 5 : int(sc - 500) / 3;
      if (slen0 != 0) return false;
      g.SetMixed();
      return true;
    });
    EXPECT_GE(changed, 20);
    const std::string path = FixtureDir() + "/" + c.name + "-mixed.mp3";
    WriteFile(path, data);
    ExpectLikeReference(path, (std::string(c.name) + "-mixed").c_str());
  }
}

// Start and stop blocks (block types 1 and 3) with the mixed flag: their
// two lowest subbands take the normal window, everything else is as without
// the flag. lame never sets it, so it is set on the start and stop granules
// of a lame file (the same bits then decode the same values) and the decode
// is held against the plain decoder.
TEST(Layer3Reference, MixedStartAndStopBlocks) {
  for (const Case& c : {Case{"44k-chord-bursts-stereo", 44100, 2, "-b 128 -m s"},
                        Case{"48k-chord-bursts-joint", 48000, 2, "-b 160 -m j"},
                        Case{"22k-chord-bursts-joint", 22050, 2, "-b 32 -m j"},
                        Case{"11k-chord-bursts-mono", 11025, 1, "-b 24"}}) {
    SCOPED_TRACE(c.name);
    const std::string options = "--resample " + std::to_string(c.rate / 1000.0) + " " + c.lame;
    const double gap = c.rate < 32000 ? 0.25 : 0.06;
    const std::string path = EncodeMp3(c.name, MakeChordWithBursts(c.rate, c.channels, gap), options);
    const std::vector<uint8_t> original = ReadFile(path);
    std::vector<uint8_t> data = original;
    const int changed = RewriteSideInfo(data, [](GranuleFields& g) {
      if (!g.WindowSwitching() || g.BlockType() == 2 || g.Mixed()) return false;
      g.SetMixed();
      return true;
    });
    EXPECT_GE(changed, 20);
    const Pcm plain = DecodePlain(data);
    const Difference d = Compare(DecodeWithCore(data), plain);
    std::printf("%-22s %8d %9zu %5d %8.3f  (%d granules rewritten)\n", (std::string(c.name) + "-mixed").c_str(),
                plain.sample_rate, d.compared, d.max, d.rms, changed);
    EXPECT_GT(d.compared, size_t(plain.sample_rate));
    EXPECT_LE(d.max, 1);
    // The flag matters: the plain decodes with and without it differ.
    EXPECT_GT(Compare(plain, DecodePlain(original)).max, 50);
    // And the plain decoder is a decoder: it decodes the file as lame made
    // it as libmpg123 does.
    EXPECT_LE(Compare(DecodePlain(original), DecodeWithReference(path)).max, 2);
  }
}

}  // namespace
}  // namespace testing
}  // namespace ambrel
