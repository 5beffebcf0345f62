// Every fast path of the Layer III decoder and the synthesis held against
// the plain computation of plain_reference.h, on random input covering what
// a bit stream can express: every version and sample rate, block types 0 to
// 3 with and without the mixed flag, any sequence of them from granule to
// granule, and values from silence to far past full scale.
//
// Integer results (the Huffman values) must be equal; float results must lie
// within a few float roundings of the plain value in double precision, judged
// by the magnitude of the terms that make it (plain::Real).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "layer3_internal.h"
#include "plain_reference.h"

namespace ambrel {
namespace {

using plain::Real;

// Float roundings a fast path may be off by, in units of the magnitude of
// the terms (each two to five times the most seen on these inputs):
// - the IMDCT's fast DCT-IV reaches a value through a few dozen roundings
//   and then scales it by 1 / (2 cos x), up to 11.5 (at most 312 seen);
constexpr double kImdctRoundings = 1024;
// - the synthesis sums magnitudes much larger than any one rounding of its
//   fast DCT (at most 1.5 seen);
constexpr double kSynthesisRoundings = 8;
// - requantisation and stereo multiply a value by one or two rounded
//   constants (at most 2.2 seen).
constexpr double kScalingRoundings = 4;

// --- Random side information --------------------------------------------

struct Rate {
  MpegVersion version;
  int index;
};
const Rate kRates[9] = {{MpegVersion::Mpeg1, 0},  {MpegVersion::Mpeg1, 1},  {MpegVersion::Mpeg1, 2},
                        {MpegVersion::Mpeg2, 0},  {MpegVersion::Mpeg2, 1},  {MpegVersion::Mpeg2, 2},
                        {MpegVersion::Mpeg25, 0}, {MpegVersion::Mpeg25, 1}, {MpegVersion::Mpeg25, 2}};

// The kinds of block a granule can be: block type 0 (no window switching),
// or 1, 2, 3 with window switching, each with the mixed flag off and on.
struct Kind {
  int block_type;
  bool mixed;
};
const Kind kKinds[7] = {{0, false}, {1, false}, {1, true}, {2, false}, {2, true}, {3, false}, {3, true}};

std::string Describe(const Rate& rate, const Kind& kind) {
  static const char* const kVersion[3] = {"MPEG-1", "MPEG-2", "MPEG-2.5"};
  return std::string(kVersion[int(rate.version)]) + " rate index " + std::to_string(rate.index) +
         ", block type " + std::to_string(kind.block_type) + (kind.mixed ? " mixed" : "");
}

GranuleChannel RandomGranule(std::mt19937& random, const Kind& kind, bool mpeg1) {
  GranuleChannel gi = {};
  gi.global_gain = int(random() % 256);
  gi.scalefac_compress = int(random() % (mpeg1 ? 16 : 512));
  gi.window_switching = kind.block_type != 0;
  gi.block_type = kind.block_type;
  gi.mixed_block = kind.mixed;
  for (int r = 0; r < 3; ++r) gi.table_select[r] = int(random() % 32);
  for (int w = 0; w < 3; ++w) gi.subblock_gain[w] = gi.window_switching ? int(random() % 8) : 0;
  if (gi.window_switching) {
    gi.table_select[2] = 0;
    gi.region0_count = gi.block_type == 2 && !gi.mixed_block ? 8 : 7;
    gi.region1_count = 20 - gi.region0_count;
  } else {
    gi.region0_count = int(random() % 16);
    gi.region1_count = int(random() % 8);
  }
  gi.preflag = int(random() % 2);  // half-rate streams set it through scalefac_compress
  gi.scalefac_scale = int(random() % 2);
  gi.count1_table = int(random() % 2);
  return gi;
}

// One round's setting: a rate (each in turn), a kind of block (at random)
// and random side information of that kind.
struct Setting {
  Rate rate;
  Kind kind;
  const BandTable* bands;
  GranuleChannel gi;
  bool mpeg1;
  std::string name;
};

Setting RandomSetting(std::mt19937& random, int round) {
  Setting s;
  s.rate = kRates[round % 9];
  s.kind = kKinds[random() % 7];
  s.bands = &layer3::BandsFor(s.rate.version, s.rate.index);
  s.mpeg1 = s.rate.version == MpegVersion::Mpeg1;
  s.gi = RandomGranule(random, s.kind, s.mpeg1);
  s.name = Describe(s.rate, s.kind) + ", round " + std::to_string(round);
  return s;
}

// Collects the first few differences of a comparison and reports them
// together with how many there were.
class Mismatches {
 public:
  explicit Mismatches(std::string what) : what_(std::move(what)) {}
  ~Mismatches() {
    if (count_ > 0) ADD_FAILURE() << what_ << ": " << count_ << " differences, first:\n" << first_;
  }
  void Add(const std::string& where) {
    if (count_++ < 6) first_ += "  " + where + "\n";
  }

 private:
  std::string what_, first_;
  int count_ = 0;
};

std::string Show(float got, Real want) {
  char text[128];
  std::snprintf(text, sizeof text, "got %.9g, plain %.9g (terms %.3g)", got, want.v, want.m);
  return text;
}

// --- Huffman decoding ------------------------------------------------------

// Writes bits most significant first.
struct BitWriter {
  std::vector<uint8_t> bytes;
  long bits = 0;
  void Put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) PutBit((value >> i) & 1);
  }
  void PutBit(int bit) {
    if (bits % 8 == 0) bytes.push_back(0);
    if (bit) bytes.back() |= uint8_t(0x80 >> (bits % 8));
    ++bits;
  }
  void PutCode(const std::string& word) {
    for (char c : word) PutBit(c - '0');
  }
};

// sign(v) |v|^(4/3) in single precision: what the Huffman decoder hands on.
float Powered(int v) {
  const float magnitude = static_cast<float>(std::pow(double(std::abs(v)), 4.0 / 3.0));
  return v < 0 ? -magnitude : magnitude;
}

// Runs the decoder's Huffman reader and the bit-by-bit one over the same
// bits; both must give the same values.
void CompareHuffman(const std::vector<uint8_t>& data, long start, long end, const GranuleChannel& gi,
                    const BandTable& bands, const std::string& what, const int* expected = nullptr) {
  std::vector<float> fast(576, 99.0f);  // exactly 576: the sanitizers see an overrun
  layer3::BitReader reader(data.data(), int(start));
  const int fill = layer3::HuffmanDecode(reader, int(end), gi, bands, fast.data());

  int values[576];
  plain::PlainBits bits(data.data(), start);
  plain::DecodeSpectrum(bits, end, gi, bands, values);

  Mismatches mismatches(what);
  for (int i = 0; i < 576; ++i) {
    if (expected && values[i] != expected[i])
      mismatches.Add("line " + std::to_string(i) + ": plain reader " + std::to_string(values[i]) +
                     ", written " + std::to_string(expected[i]));
    if (fast[i] != Powered(values[i]))
      mismatches.Add("line " + std::to_string(i) + ": value " + std::to_string(values[i]) + ", decoder " +
                     std::to_string(fast[i]));
    if (i >= fill && fast[i] != 0.0f) mismatches.Add("line " + std::to_string(i) + " past the fill point");
  }
}

// Writes the big values of a granule with the code words (escapes and signs
// included), then `quads` count1 quadruples; values receives what was
// written. The pairs are mostly small values with now and then an escape up
// to the table's reach, or, with longest, all at the reach: the longest
// pairs the table has.
void WriteSpectrum(std::mt19937& random, const GranuleChannel& gi, const BandTable& bands, bool longest,
                   int quads, BitWriter& w, int values[576]) {
  const plain::CodeTables& codes = plain::CodeTables::Get();
  for (int i = 0; i < 576; ++i) values[i] = 0;
  int region1, region2;
  plain::RegionStarts(gi, bands, region1, region2);
  const int big = 2 * gi.big_values;
  for (int line = 0; line < big; line += 2) {
    const plain::CodeTables::Table& t = codes[gi.table_select[line < region1 ? 0 : line < region2 ? 1 : 2]];
    if (t.Empty()) continue;
    int xy[2];
    for (int& v : xy) {
      const int reach = t.linbits ? 15 + (1 << t.linbits) - 1 : t.xlen - 1;
      v = longest ? reach
                  : int(random() % 4 == 0 ? random() % (reach + 1) : random() % (t.xlen < 4 ? t.xlen : 4));
    }
    const int cx = xy[0] < 15 ? xy[0] : 15, cy = xy[1] < 15 ? xy[1] : 15;
    w.PutCode(t.words[size_t(cx << 4 | cy)]);
    for (int k = 0; k < 2; ++k) {
      if (t.linbits && xy[k] >= 15) w.Put(uint32_t(xy[k] - 15), t.linbits);
      const bool negative = random() % 2;
      if (xy[k]) w.PutBit(negative);
      values[line + k] = negative ? -xy[k] : xy[k];
    }
  }
  for (int q = 0; q < quads; ++q) {
    const int vwxy = int(random() % 16);
    w.PutCode(codes[32 + gi.count1_table].words[size_t(vwxy)]);
    for (int k = 0; k < 4; ++k) {
      if (!((vwxy >> (3 - k)) & 1)) continue;
      const bool negative = random() % 2;
      w.PutBit(negative);
      values[big + 4 * q + k] = negative ? -1 : 1;
    }
  }
}

// Random values in every region read back by both readers, with
// part2_3_length ending exactly after the last quadruple as an encoder
// writes it; or anywhere before (damage), where both must stop alike.
TEST(FastPaths, HuffmanReaderReadsWhatWasWritten) {
  std::mt19937 random(4711);
  for (int round = 0; round < 2000; ++round) {
    Setting s = RandomSetting(random, round);
    s.gi.big_values = int(random() % 289);
    BitWriter w;
    const int offset = int(random() % 8);
    w.Put(0, offset);
    int values[576];
    const int quads = int(random() % ((576 - 2 * s.gi.big_values) / 4 + 1));
    WriteSpectrum(random, s.gi, *s.bands, false, quads, w, values);
    const bool damaged = round % 2 == 1;
    const long end = damaged ? offset + long(random() % (w.bits - offset + 1)) : w.bits;
    for (int i = 0; i < 16; ++i) w.Put(random(), 32);  // what follows in the reservoir
    CompareHuffman(w.bytes, offset, end, s.gi, *s.bands, s.name, damaged ? nullptr : values);
  }
}

// The fast reader decodes pairs in batches and checks the end once per
// batch: granules of the longest pairs of each table, cut at every bit.
TEST(FastPaths, HuffmanReaderStopsWhereADamagedGranuleEnds) {
  std::mt19937 random(815);
  const BandTable& bands = layer3::BandsFor(MpegVersion::Mpeg1, 0);
  for (int table = 1; table < 32; ++table) {
    if (plain::CodeTables::Get()[table].Empty()) continue;
    GranuleChannel gi = RandomGranule(random, kKinds[0], true);
    gi.big_values = 40;
    for (int& t : gi.table_select) t = table;
    BitWriter w;
    int values[576];
    WriteSpectrum(random, gi, bands, true, 0, w, values);
    const long written = w.bits;
    for (int i = 0; i < 16; ++i) w.Put(random(), 32);
    for (long end = 0; end <= written; ++end)
      CompareHuffman(w.bytes, 0, end, gi, bands, "table " + std::to_string(table) + " cut at " + std::to_string(end));
  }
}

// Random bits under random side information: big_values up to 511, regions
// past the last band, granules that end inside a pair or a quadruple, and
// pairs that run past the end (damage). Every code list is complete, so any
// bits are codes.
TEST(FastPaths, HuffmanReaderMatchesBitByBitOnRandomBits) {
  std::mt19937 random(1234);
  std::vector<uint8_t> data(1024);
  for (int round = 0; round < 3000; ++round) {
    Setting s = RandomSetting(random, round);
    s.gi.big_values = int(random() % 512);
    if (round % 3 == 0) s.gi.big_values %= 40;
    for (auto& b : data) b = uint8_t(random());
    const long start = long(random() % 64);
    const long end = start + long(random() % (8 * (data.size() - 80)));
    CompareHuffman(data, start, end, s.gi, *s.bands, s.name);
  }
}

// --- Requantisation ----------------------------------------------------------

// Huffman values as the decoder meets them: zero from a random line on,
// mostly small, some escapes.
int RandomValues(std::mt19937& random, int values[576]) {
  const int nonzero = random() % 5 == 0 ? 576 : int(random() % 577);
  for (int i = 0; i < 576; ++i) {
    const int magnitude = random() % 50 == 0 ? int(random() % 8207) : int(random() % 16);
    values[i] = i >= nonzero ? 0 : random() % 2 ? -magnitude : magnitude;
  }
  return nonzero;
}

TEST(FastPaths, RequantisationMatchesTheFormula) {
  std::mt19937 random(99);
  for (int round = 0; round < 2000; ++round) {
    const Setting s = RandomSetting(random, round);
    uint8_t long_sf[23] = {}, short_sf[3][13] = {};
    for (int b = 0; b < 21; ++b) long_sf[b] = uint8_t(random() % 16);
    for (int w = 0; w < 3; ++w)
      for (int b = 0; b < 12; ++b) short_sf[w][b] = uint8_t(random() % 16);
    int values[576];
    const int nonzero = RandomValues(random, values);

    float fast[576];
    for (int i = 0; i < 576; ++i) fast[i] = Powered(values[i]);
    layer3::Dequantise(fast, nonzero, s.gi, *s.bands, long_sf, short_sf);
    Real xr[576];
    plain::Requantise(values, s.gi, *s.bands, long_sf, short_sf, xr);

    Mismatches mismatches(s.name);
    for (int i = 0; i < 576; ++i)
      if (!plain::Within(fast[i], xr[i], kScalingRoundings))
        mismatches.Add("line " + std::to_string(i) + ": " + Show(fast[i], xr[i]));
  }
}

// --- Stereo -------------------------------------------------------------------

// Spectra of both channels for stereo processing: the second channel falls
// silent from a random line on (in each window of short blocks from a random
// band on), so that the intensity regions begin anywhere.
int RandomChannels(std::mt19937& random, const GranuleChannel& gi, const BandTable& bands, float left[576],
                   float right[576]) {
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  // A dense or a sparse second channel: in a sparse one the last nonzero
  // line of a band is often its only one.
  const unsigned sparse = random() % 2;
  for (int i = 0; i < 576; ++i) {
    left[i] = random() % 8 == 0 ? 0.0f : value(random);
    right[i] = (sparse ? random() % 8 != 0 : random() % 8 == 0) ? 0.0f : value(random);
  }
  // Often right at a band boundary, where off-by-one faults show.
  int nonzero = int(random() % 577);
  if (random() % 2 == 0) nonzero = bands.l[random() % 23] + int(random() % 3) - 1;
  if (random() % 4 == 0 || nonzero < 0) nonzero = 0;
  if (nonzero > 576) nonzero = 576;
  if (!gi.ShortBlocks()) {
    for (int i = nonzero; i < 576; ++i) right[i] = 0.0f;
    return nonzero;
  }
  // Each window silent from a random band on (14: none); in a third of the
  // granules the whole short part is silent.
  const int first = gi.mixed_block ? 3 : 0;
  const bool short_part_silent = random() % 3 == 0;
  for (int w = 0; w < 3; ++w) {
    const int silent_from = short_part_silent ? first : first + int(random() % (15 - first));
    for (int band = first; band < 13; ++band) {
      const int width = bands.s[band + 1] - bands.s[band];
      if (band >= silent_from)
        for (int j = 0; j < width; ++j) right[3 * bands.s[band] + w * width + j] = 0.0f;
    }
  }
  // The long part of mixed blocks is cut like long blocks, below line 36.
  if (gi.mixed_block)
    for (int i = nonzero < 36 ? nonzero : 36; i < 36; ++i) right[i] = 0.0f;
  // What requantisation leaves in the 8 kHz gap between the two parts.
  for (int i = gi.mixed_block ? 36 : 576; i < 3 * bands.s[first] && i < 576; ++i) left[i] = right[i] = 0.0f;
  return 576;
}

TEST(FastPaths, StereoMatchesTheFormulas) {
  std::mt19937 random(2024);
  for (int round = 0; round < 4000; ++round) {
    const Setting s = RandomSetting(random, round);
    const bool mpeg1 = s.mpeg1;

    uint8_t long_sf[23] = {}, short_sf[3][13] = {}, limit_long[23] = {}, limit_short[13] = {};
    // The second channel's scale factors are the intensity positions: MPEG-1
    // takes 7 and up as "none", half rate the largest value of the length.
    for (int b = 0; b < 23; ++b) {
      limit_long[b] = uint8_t((1 << (random() % 5)) - 1);
      long_sf[b] = uint8_t(mpeg1 ? random() % 16 : random() % (limit_long[b] + 1));
    }
    for (int b = 0; b < 13; ++b) {
      limit_short[b] = uint8_t((1 << (random() % 5)) - 1);
      for (int w = 0; w < 3; ++w)
        short_sf[w][b] = uint8_t(mpeg1 ? random() % 16 : random() % (limit_short[b] + 1));
    }
    layer3::StereoParams sp;
    sp.mid_side = random() % 2;
    sp.intensity = random() % 4 != 0;
    sp.mpeg1 = mpeg1;
    sp.intensity_scale = int(random() % 2);
    sp.long_sf = long_sf;
    sp.short_sf = short_sf;
    sp.limit_long = mpeg1 ? nullptr : limit_long;
    sp.limit_short = mpeg1 ? nullptr : limit_short;

    float left[576], right[576];
    const int right_nonzero = RandomChannels(random, s.gi, *s.bands, left, right);
    Real ro0[576], ro1[576], lr0[576], lr1[576];
    for (int i = 0; i < 576; ++i) ro0[i] = left[i], ro1[i] = right[i];
    layer3::ProcessStereo(left, right, right_nonzero, s.gi, *s.bands, sp);
    plain::Stereo(ro0, ro1, s.gi, *s.bands, sp, lr0, lr1);

    Mismatches mismatches(s.name + (sp.mid_side ? ", mid/side" : "") + (sp.intensity ? ", intensity" : ""));
    for (int i = 0; i < 576; ++i) {
      if (!plain::Within(left[i], lr0[i], kScalingRoundings))
        mismatches.Add("left line " + std::to_string(i) + ": " + Show(left[i], lr0[i]));
      if (!plain::Within(right[i], lr1[i], kScalingRoundings))
        mismatches.Add("right line " + std::to_string(i) + ": " + Show(right[i], lr1[i]));
    }
  }
}

// --- Hybrid filter bank ---------------------------------------------------------

// One channel through many granules whose kinds follow each other at
// random (the overlap carries each into the next): spectra whose subbands
// differ in level by up to 10^4, silent from a random line on.
TEST(FastPaths, HybridFilterBankMatchesTheFormulas) {
  std::mt19937 random(31337);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (int run = 0; run < 90; ++run) {
    const Rate& rate = kRates[run % 9];
    const BandTable& bands = layer3::BandsFor(rate.version, rate.index);
    alignas(16) float overlap[18][32] = {};
    alignas(16) float out[18][32];
    plain::Hybrid reference;
    for (int granule = 0; granule < 12; ++granule) {
      // Every kind in every run, then at random.
      const Kind& kind = kKinds[granule < 7 ? (granule + run) % 7 : random() % 7];
      const GranuleChannel gi = RandomGranule(random, kind, rate.version == MpegVersion::Mpeg1);
      alignas(16) float spectrum[576];
      for (int sb = 0; sb < 32; ++sb) {
        const float level = std::pow(10.0f, float(int(random() % 5) - 3));
        for (int i = 0; i < 18; ++i) spectrum[18 * sb + i] = value(random) * level;
      }
      int nonzero = random() % 3 == 0 ? 576 : int(random() % 577);
      for (int i = nonzero; i < 576; ++i) spectrum[i] = 0.0f;
      // What requantisation leaves in the 8 kHz gap of mixed blocks.
      if (gi.Mixed())
        for (int i = 36; i < 3 * bands.s[3]; ++i) spectrum[i] = 0.0f;

      Real in[576];
      for (int i = 0; i < 576; ++i) in[i] = spectrum[i];
      Real expected[18][32];
      reference.Granule(in, gi, bands, expected);
      layer3::HybridSynthesis(spectrum, nonzero, gi, bands, overlap, out);

      Mismatches mismatches(Describe(rate, kind) + ", run " + std::to_string(run) + ", granule " +
                            std::to_string(granule) + ", nonzero " + std::to_string(nonzero));
      for (int t = 0; t < 18; ++t)
        for (int sb = 0; sb < 32; ++sb)
          if (!plain::Within(out[t][sb], expected[t][sb], kImdctRoundings))
            mismatches.Add("subband " + std::to_string(sb) + ", time slot " + std::to_string(t) + ": " +
                           Show(out[t][sb], expected[t][sb]));
    }
  }
}

// --- Synthesis ----------------------------------------------------------------

// Subband samples at one level: from a few LSB (truncation of small
// negative values) to far past full scale (clipping at both ends).
std::vector<float> RandomSlots(std::mt19937& random, int count, float level) {
  std::uniform_real_distribution<float> value(-level, level);
  std::vector<float> slots(size_t(32 * count));
  for (float& v : slots) v = random() % 6 == 0 ? 0.0f : value(random);
  return slots;
}

// The plain synthesis of the slots: PCM values before truncation.
std::vector<Real> PlainPcm(const std::vector<float>& slots) {
  plain::Synthesis synthesis;
  std::vector<Real> pcm(slots.size());
  for (size_t t = 0; t < slots.size() / 32; ++t) {
    Real s[32];
    for (int k = 0; k < 32; ++k) s[k] = slots[32 * t + k];
    synthesis.Slot(s, &pcm[32 * t]);
  }
  return pcm;
}

void ComparePcm(const int16_t* got, const std::vector<Real>& want, size_t stride, const std::string& what) {
  Mismatches mismatches(what);
  for (size_t i = 0; i < want.size(); ++i)
    if (!plain::PcmWithin(got[i * stride], want[i], kSynthesisRoundings))
      mismatches.Add("sample " + std::to_string(i) + ": got " + std::to_string(got[i * stride]) + ", plain " +
                     std::to_string(want[i].v));
}

const float kLevels[5] = {2e-5f, 0.003f, 0.08f, 1.5f, 1e7f};

// Synthesize in batches of every size (four slots side by side, with a
// ragged end), and one slot at a time through CalculatePcmSamples.
TEST(FastPaths, SynthesisMatchesAnnexA) {
  std::mt19937 random(5);
  for (float level : kLevels) {
    const std::string at = "level " + std::to_string(level);
    const int count = 160;
    const std::vector<float> slots = RandomSlots(random, count, level);
    const std::vector<Real> want = PlainPcm(slots);

    TSynthesisFilter batched;
    std::vector<int16_t> pcm(size_t(32 * count));
    for (int first = 0, n = 1; first < count; first += n, n = n % 18 + 1)
      batched.Synthesize(reinterpret_cast<const float(*)[32]>(&slots[32 * size_t(first)]),
                         first + n <= count ? n : count - first, &pcm[32 * size_t(first)]);
    ComparePcm(pcm.data(), want, 1, "batches, " + at);

    auto buffer = std::make_unique<TBuffer>(1);
    TSynthesisFilter single;
    for (int t = 0; t < count; ++t) {
      for (int k = 0; k < 32; ++k) single.InputSample(slots[32 * size_t(t) + size_t(k)], k);
      single.CalculatePcmSamples(*buffer);
    }
    ASSERT_EQ(buffer->Read(reinterpret_cast<uint8_t*>(pcm.data()), 64 * count), 64 * count);
    ComparePcm(pcm.data(), want, 1, "one at a time, " + at);
  }
}

// SynthesizeSlots as the layers call it: two filters into a stereo buffer
// (interleaved eight samples at a time), one filter into a mono buffer, and
// filters that feed the other channel.
TEST(FastPaths, SynthesisIntoTheBufferMatchesAnnexA) {
  std::mt19937 random(6);
  for (float level : kLevels) {
    const std::string at = ", level " + std::to_string(level);
    const int count = 54;
    const std::vector<float> left = RandomSlots(random, count, level), right = RandomSlots(random, count, level);
    const std::vector<Real> want_left = PlainPcm(left), want_right = PlainPcm(right);
    const auto* slots_left = reinterpret_cast<const float(*)[32]>(left.data());
    const auto* slots_right = reinterpret_cast<const float(*)[32]>(right.data());
    std::vector<int16_t> pcm(size_t(64 * count));

    for (bool swapped : {false, true}) {
      auto buffer = std::make_unique<TBuffer>(2);
      TSynthesisFilter a(swapped ? 1 : 0), b(swapped ? 0 : 1);
      SynthesizeSlots(a, slots_left, &b, slots_right, count, *buffer);
      ASSERT_EQ(buffer->Read(reinterpret_cast<uint8_t*>(pcm.data()), 128 * count), 128 * count);
      ComparePcm(pcm.data() + (swapped ? 1 : 0), want_left, 2, "stereo, left slots" + at);
      ComparePcm(pcm.data() + (swapped ? 0 : 1), want_right, 2, "stereo, right slots" + at);
    }

    auto mono = std::make_unique<TBuffer>(1);
    TSynthesisFilter only;
    SynthesizeSlots(only, slots_right, nullptr, nullptr, count, *mono);
    ASSERT_EQ(mono->Read(reinterpret_cast<uint8_t*>(pcm.data()), 64 * count), 64 * count);
    ComparePcm(pcm.data(), want_right, 1, "mono" + at);
  }
}

}  // namespace
}  // namespace ambrel
