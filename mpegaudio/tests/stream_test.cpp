// The bit stream and the frame header on hand-made streams: frame lengths
// and durations of every version and layer, the first-header search and its
// limits, RIFF wrapping, resynchronisation, frame seeks and the bit reader.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bit_stream.h"
#include "crc16.h"
#include "frame_header.h"
#include "synthetic.h"

using namespace ambrel;
using namespace mpegtest;

namespace {

struct Reader {
  explicit Reader(const std::vector<uint8_t>& bytes, StreamOptions options = {})
      : data(bytes),
        stream(BitStream::Open(OpenMemorySource(data.data(), int32_t(data.size())), options, false)) {}
  std::vector<uint8_t> data;
  std::unique_ptr<BitStream> stream;
  FrameHeader header;

  bool Next() { return header.ReadHeader(*stream); }
  int FrameNumber() const { return stream->FrameBody()[header.protectionBit == 0 ? 2 : 0]; }
  int CountFrames() {
    int n = 0;
    while (Next()) ++n;
    return n;
  }
};

std::vector<uint8_t> Frames(const FrameSpec& spec, int length, int count) {
  std::vector<uint8_t> out;
  for (int i = 0; i < count; ++i) AppendFrame(out, spec, length, i);
  return out;
}

// Expected frame lengths (header included) and durations. A half-rate
// Layer II frame keeps 1152 samples, so it is as long in bytes as 144 x
// bit rate / rate and lasts twice an MPEG-1 frame.
struct LengthCase {
  const char* name;
  FrameSpec spec;
  int length;
  double msPerFrame;
};

const LengthCase kLengthCases[] = {
    {"MPEG-1 L3 44.1k 128k", {3, 3, 9, 0, 0, 1, 1}, 417, 26.12245},
    {"MPEG-1 L3 44.1k 128k padded", {3, 3, 9, 0, 1, 1, 1}, 418, 26.12245},
    {"MPEG-1 L3 48k 320k", {3, 3, 14, 1, 0, 0, 1}, 960, 24.0},
    {"MPEG-1 L2 48k 192k", {3, 2, 10, 1, 0, 0, 1}, 576, 24.0},
    {"MPEG-1 L2 32k 384k padded", {3, 2, 14, 2, 1, 0, 1}, 1729, 36.0},
    {"MPEG-1 L1 44.1k 384k", {3, 1, 12, 0, 0, 0, 1}, 416, 8.707483},
    {"MPEG-1 L1 32k 448k padded", {3, 1, 14, 2, 1, 0, 1}, 676, 12.0},
    {"MPEG-2 L3 22.05k 64k", {2, 3, 8, 0, 0, 3, 1}, 208, 26.12245},
    {"MPEG-2 L3 24k 160k padded", {2, 3, 14, 1, 1, 0, 1}, 481, 24.0},
    {"MPEG-2 L2 22.05k 64k", {2, 2, 8, 0, 0, 0, 1}, 417, 2 * 26.12245},
    {"MPEG-2 L2 16k 160k", {2, 2, 14, 2, 0, 0, 1}, 1440, 72.0},
    {"MPEG-2 L1 24k 64k", {2, 1, 4, 1, 0, 0, 1}, 128, 16.0},
    {"MPEG-2 L1 22.05k 256k", {2, 1, 14, 0, 0, 0, 1}, 556, 2 * 8.707483},
    {"MPEG-2.5 L3 11.025k 32k", {0, 3, 4, 0, 0, 3, 1}, 208, 2 * 26.12245},
    {"MPEG-2.5 L3 8k 8k", {0, 3, 1, 2, 0, 3, 1}, 72, 72.0},
    {"MPEG-2.5 L2 12k 32k", {0, 2, 4, 1, 0, 0, 1}, 384, 96.0},
};

TEST(FrameHeader, LengthsAndDurationsOfEveryVersionAndLayer) {
  for (const LengthCase& c : kLengthCases) {
    SCOPED_TRACE(c.name);
    Reader r(Frames(c.spec, c.length, 3));
    ASSERT_TRUE(r.Next());
    EXPECT_EQ(r.header.frameSize + 4, c.length);
    EXPECT_NEAR(r.header.MsPerFrame(), c.msPerFrame, 1e-9);
    EXPECT_EQ(r.header.layer, c.spec.layer);
    EXPECT_EQ(r.header.version, c.spec.version);
    // Whole frames: every header is found right behind the previous body.
    EXPECT_EQ(r.CountFrames(), 2);
    EXPECT_EQ(r.stream->frameIndex, 2);
  }
}

TEST(FrameHeader, LayerThreeSideInformationAndSubbands) {
  struct Case {
    FrameSpec spec;
    int length, slots, subbands;
  } cases[] = {
      // MPEG-1 stereo, 32 bytes of side information; with a CRC word 2 fewer.
      {{3, 3, 9, 0, 0, 0, 1}, 417, 417 - 4 - 32, 27},
      {{3, 3, 9, 0, 0, 0, 0}, 417, 417 - 4 - 32 - 2, 27},
      {{3, 3, 9, 0, 0, 3, 1}, 417, 417 - 4 - 17, 30},
      {{2, 3, 8, 0, 0, 3, 1}, 208, 208 - 4 - 9, 30},
      {{2, 3, 8, 0, 0, 0, 1}, 208, 208 - 4 - 17, 27},
  };
  for (const Case& c : cases) {
    Reader r(Frames(c.spec, c.length, 1));
    ASSERT_TRUE(r.Next());
    EXPECT_EQ(r.header.mainDataSlots, c.slots);
    EXPECT_EQ(r.header.subbandCount, c.subbands);
  }
  // Joint stereo: the intensity bound follows the mode extension, limited
  // to the subband count (8 in low-rate MPEG-1 Layer II).
  FrameSpec joint{3, 2, 2, 0, 0, 1, 1};
  std::vector<uint8_t> bytes;
  AppendFrame(bytes, joint, 144 * 48000 / 44100, 0);
  bytes[3] |= 3 << 4;  // mode extension 3: bound 16
  Reader r(bytes);
  ASSERT_TRUE(r.Next());
  EXPECT_EQ(r.header.subbandCount, 8);
  EXPECT_EQ(r.header.intensityBound, 8);
}

TEST(FrameHeader, ProtectedFramesKeepTheirChecksumButAreNotChecked) {
  FrameSpec spec{3, 3, 9, 0, 0, 0, 0};
  std::vector<uint8_t> bytes = Frames(spec, 417, 2);
  bytes[4] = 0x12;  // a CRC word that matches nothing
  bytes[5] = 0x34;
  Reader r(bytes);
  ASSERT_TRUE(r.Next());
  EXPECT_EQ(r.header.checksum, 0x1234);
  ASSERT_NE(r.header.crc, nullptr);
  EXPECT_TRUE(r.Next());
}

TEST(Crc16, MatchesTheStandardCheckValue) {
  // Polynomial 0x8005, preset 0xFFFF, no reflection: "123456789" -> 0xAEE7.
  Crc16 crc;
  for (char c : std::string("123456789")) crc.AddBits(uint8_t(c), 8);
  EXPECT_EQ(crc.Value(), 0xAEE7);
  crc.Reset();
  crc.AddBits(0x3132, 16);
  Crc16 bytewise;
  bytewise.AddBits('1', 8);
  bytewise.AddBits('2', 8);
  EXPECT_EQ(crc.Value(), bytewise.Value());
}

TEST(FrameHeader, FirstHeaderSearchLimits) {
  FrameSpec spec;
  auto withJunk = [&](size_t junk) {
    std::vector<uint8_t> bytes(junk, 0x55);
    auto frames = Frames(spec, 417, 3);
    bytes.insert(bytes.end(), frames.begin(), frames.end());
    return bytes;
  };
  {
    Reader r(withJunk(4096));
    ASSERT_TRUE(r.Next());
    EXPECT_EQ(r.stream->FirstFrameOffset(), 4096);
  }
  {
    Reader r(withJunk(4098));  // more than 4096 bytes of something else
    EXPECT_FALSE(r.Next());
  }
  // An ID3v2 tag in front is stepped over whole, and the limit counts from
  // its end for every candidate: also after a false sync there was refused.
  auto tagged = [&](size_t junk) {
    const int size = 6000;
    std::vector<uint8_t> bytes = {'I', 'D', '3', 3, 0, 0, uint8_t(size >> 21 & 127),
                                  uint8_t(size >> 14 & 127), uint8_t(size >> 7 & 127),
                                  uint8_t(size & 127)};
    bytes.resize(bytes.size() + size, 0);
    AppendHeader(bytes, 0xFFFBF000u);  // bit-rate index 15: refused
    bytes.insert(bytes.end(), junk, 0x55);
    auto frames = Frames(spec, 417, 3);
    bytes.insert(bytes.end(), frames.begin(), frames.end());
    return bytes;
  };
  for (size_t junk : {size_t(0), size_t(100), size_t(4092)}) {
    SCOPED_TRACE(junk);
    Reader r(tagged(junk));
    ASSERT_TRUE(r.Next());
    EXPECT_EQ(r.stream->FirstFrameOffset(), int(10 + 6000 + 4 + junk));
    EXPECT_EQ(r.FrameNumber(), 0);
    EXPECT_EQ(r.CountFrames(), 2);
  }
  {
    Reader r(tagged(4094));
    EXPECT_FALSE(r.Next());
  }
}

TEST(FrameHeader, FalseSyncsAreRejectedUpToFifty) {
  auto build = [](int falseSyncs) {
    std::vector<uint8_t> bytes;
    // Sync words whose fields fail the tests: reserved version, bit-rate
    // index 15, reserved rate, layer 0, emphasis 2, in turn.
    const uint32_t bad[] = {0xFFE89000u, 0xFFFBF000u, 0xFFFB9C00u, 0xFFF99000u, 0xFFFB9002u};
    for (int i = 0; i < falseSyncs; ++i) AppendHeader(bytes, bad[i % 5]);
    auto frames = Frames(FrameSpec{}, 417, 2);
    bytes.insert(bytes.end(), frames.begin(), frames.end());
    return bytes;
  };
  Reader ok(build(49));
  ASSERT_TRUE(ok.Next());
  EXPECT_EQ(ok.stream->FirstFrameOffset(), 49 * 4);  // right behind the last false sync
  EXPECT_EQ(ok.FrameNumber(), 0);
  EXPECT_EQ(ok.CountFrames(), 1);
  Reader refused(build(50));
  EXPECT_FALSE(refused.Next());
}

TEST(FrameHeader, FreeFormatIsRefused) {
  FrameSpec spec;
  spec.bitrateIndex = 0;
  Reader r(Frames(spec, 417, 3));
  EXPECT_FALSE(r.Next());
}

TEST(FrameHeader, FramesLongerThanTheBufferAreRefused) {
  // MPEG-2.5 Layer II at 8 kHz and 160 kbit/s would be 2880 bytes long.
  FrameSpec spec{0, 2, 14, 2, 0, 0, 1};
  Reader r(Frames(spec, 2880, 2));
  EXPECT_FALSE(r.Next());
}

TEST(BitStream, RiffWaveDataChunk) {
  // A false sync inside the format chunk is skipped; the first frame is the
  // one right behind the "data" chunk header.
  std::vector<uint8_t> bytes;
  AppendBytes(bytes, "RIFF");
  AppendLe32(bytes, 0);
  AppendBytes(bytes, "WAVEfmt ");
  AppendLe32(bytes, 16);
  AppendHeader(bytes, HeaderWord(FrameSpec{}));
  bytes.resize(bytes.size() + 12, 0);
  AppendBytes(bytes, "data");
  AppendLe32(bytes, 3 * 417);
  const size_t dataStart = bytes.size();
  auto frames = Frames(FrameSpec{}, 417, 3);
  bytes.insert(bytes.end(), frames.begin(), frames.end());
  Reader r(bytes);
  ASSERT_TRUE(r.Next());
  EXPECT_EQ(r.stream->FirstFrameOffset(), int(dataStart));
  EXPECT_EQ(r.FrameNumber(), 0);
  // Frame seeks count the RIFF head in.
  ASSERT_TRUE(r.header.Seek(*r.stream, 2));
  EXPECT_EQ(r.FrameNumber(), 2);
}

TEST(BitStream, LockedSearchSkipsJunkButNotAtAGivenOffset) {
  FrameSpec spec;
  std::vector<uint8_t> bytes;
  AppendFrame(bytes, spec, 417, 0);
  bytes.insert(bytes.end(), 100, 0x00);  // garbage between frames
  AppendFrame(bytes, spec, 417, 1);
  FrameSpec other = spec;
  other.bitrateIndex = 11;  // the bit rate may change: 192 kbit/s
  AppendFrame(bytes, other, 626, 2);
  FrameSpec otherRate = spec;
  otherRate.rateIndex = 1;  // another rate does not match the lock
  AppendFrame(bytes, otherRate, 384, 99);
  AppendFrame(bytes, spec, 417, 3);
  {
    Reader r(bytes);
    std::vector<int> seen;
    while (r.Next()) seen.push_back(r.FrameNumber());
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
  }
  {
    // Data at an offset above 0 is not resynchronised: the junk ends it.
    std::vector<uint8_t> prefixed(8, 0x11);
    prefixed.insert(prefixed.end(), bytes.begin(), bytes.end());
    StreamOptions options;
    options.startOffset = 8;
    Reader r(prefixed, options);
    EXPECT_EQ(r.CountFrames(), 1);
  }
}

TEST(BitStream, SingleChannelLock) {
  FrameSpec stereo;
  FrameSpec mono = stereo;
  mono.mode = 3;
  std::vector<uint8_t> bytes;
  AppendFrame(bytes, stereo, 417, 0);
  AppendFrame(bytes, mono, 417, 1);
  AppendFrame(bytes, stereo, 417, 2);
  Reader r(bytes);
  std::vector<int> seen;
  while (r.Next()) seen.push_back(r.FrameNumber());
  EXPECT_EQ(seen, (std::vector<int>{0, 2}));
}

TEST(BitStream, GetBitsStaysInsideTheFrameBody) {
  FrameSpec spec{3, 1, 1, 2, 0, 0, 1};  // Layer I 32 kbit/s at 32 kHz: 48 bytes
  std::vector<uint8_t> bytes;
  AppendFrame(bytes, spec, 48, 0);
  bytes[4] = 0xA5;
  bytes[5] = 0x3C;
  bytes[47] = 0xFF;
  AppendFrame(bytes, spec, 48, 1);
  Reader r(bytes);
  ASSERT_TRUE(r.Next());
  EXPECT_EQ(r.stream->GetBits(4), 0xAu);
  EXPECT_EQ(r.stream->GetBits(8), 0x53u);
  EXPECT_EQ(r.stream->GetBits(4), 0xCu);
  for (int i = 0; i < 20; ++i) r.stream->GetBits(16);  // to body byte 42
  EXPECT_EQ(r.stream->GetBits(16), 0x00FFu);  // the body's last two bytes
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(r.stream->GetBits(16), 0u);
}

// Alternately padded 44.1 kHz frames, as a constant bit rate encoder makes.
std::vector<uint8_t> PaddedStream(int count) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < count; ++i) {
    FrameSpec spec;
    spec.padding = i % 3 != 0;
    AppendFrame(bytes, spec, 417 + spec.padding, i);
  }
  return bytes;
}

TEST(FrameHeader, SeeksLandOnTheFrameAsked) {
  for (bool exact : {false, true}) {
    SCOPED_TRACE(exact ? "exact" : "estimated");
    StreamOptions options;
    options.exact = exact;
    Reader r(PaddedStream(200), options);
    ASSERT_TRUE(r.Next());
    for (int frame : {150, 0, 37, 199, 5, 120}) {
      ASSERT_TRUE(r.header.Seek(*r.stream, frame));
      EXPECT_EQ(r.FrameNumber(), frame);
      EXPECT_EQ(r.stream->frameIndex, frame);
    }
    if (exact) {
      EXPECT_EQ(r.stream->knownFrameIndex, 199);
      EXPECT_EQ(r.header.FrameTableEntry(1), 418);
      EXPECT_EQ(r.header.FrameTableEntry(3), 417);
    }
    // Past the end: the last frame there is, and the index says so.
    EXPECT_TRUE(r.header.Seek(*r.stream, 250));
    EXPECT_EQ(r.FrameNumber(), 199);
    EXPECT_EQ(r.stream->frameIndex, 199);
  }
  // At 48 kHz no frame-size table is kept; seeks land all the same, also
  // when stray bytes (with a sync word of another rate) lie between frames.
  FrameSpec spec;
  spec.rateIndex = 1;
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 50; ++i) {
    AppendFrame(bytes, spec, 384, i);
    if (i % 9 == 4) {
      const uint8_t junk[] = {0x00, 0xFF, 0xFB, 0x00, 0x12};
      bytes.insert(bytes.end(), junk, junk + sizeof junk);
    }
  }
  Reader r(bytes);
  ASSERT_TRUE(r.Next());
  for (int frame : {42, 7, 13, 49, 0, 30}) {
    ASSERT_TRUE(r.header.Seek(*r.stream, frame));
    EXPECT_EQ(r.FrameNumber(), frame);
  }
  EXPECT_FALSE(r.header.HasFrameTable());
}

TEST(FrameHeader, FrameTableFromOutsideNeverReadsOrWritesPastItsEnd) {
  StreamOptions options;
  options.exact = true;
  Reader r(PaddedStream(40), options);
  ASSERT_TRUE(r.Next());
  // A table that knows only 3 frames but claims 10 (as a short scan file
  // could): seeks beyond it walk on frame by frame.
  const int32_t lengths[] = {417, 418, 418};
  r.header.SetFrameTable(lengths, 3);
  r.stream->knownFrameIndex = 2;
  ASSERT_TRUE(r.header.Seek(*r.stream, 30));
  EXPECT_EQ(r.FrameNumber(), 30);
  r.header.SetFrameTable(nullptr, 0);
  r.stream->knownFrameIndex = 10;
  EXPECT_TRUE(r.header.Seek(*r.stream, 5));  // no table: lands somewhere, safely
}

TEST(BitStream, DecodeCallbackSeesTheDataBeforeTheDecoder) {
  auto scramble = [](std::vector<uint8_t> bytes) {
    for (auto& b : bytes) b ^= 0x5A;
    return bytes;
  };
  struct Seen {
    int calls = 0;
    int64_t bytes = 0;
  } seen;
  StreamOptions options;
  options.callbackData = &seen;
  options.callback = [](void* buffer, int32_t bytes, void* data) {
    auto* s = static_cast<Seen*>(data);
    ++s->calls;
    s->bytes += bytes;
    auto* p = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < bytes; ++i) p[i] ^= 0x5A;
  };
  const auto plain = PaddedStream(120);
  Reader r(scramble(plain), options);
  EXPECT_EQ(r.stream->Alignment(), 4);
  std::vector<int> numbers;
  while (r.Next()) numbers.push_back(r.FrameNumber());
  ASSERT_EQ(numbers.size(), 120u);
  for (int i = 0; i < 120; ++i) EXPECT_EQ(numbers[size_t(i)], i);
  EXPECT_GT(seen.calls, 0);
  // Seeks through the window: positions are cut to 4-byte boundaries and
  // the search finds the frame from there.
  ASSERT_TRUE(r.header.Seek(*r.stream, 77));
  EXPECT_EQ(r.FrameNumber(), 77);

  // Data at an offset: the search starts there.
  std::vector<uint8_t> prefixed(8, 0x11);
  const auto scrambled = scramble(plain);
  prefixed.insert(prefixed.end(), scrambled.begin(), scrambled.end());
  options.startOffset = 8;
  Reader atOffset(prefixed, options);
  ASSERT_TRUE(atOffset.Next());
  EXPECT_EQ(atOffset.stream->FirstFrameOffset(), 0);
  EXPECT_EQ(atOffset.FrameNumber(), 0);
  EXPECT_EQ(atOffset.CountFrames(), 119);
}

TEST(BitStream, DecodeCallbackOnWaveFilesWithAFalseSyncAfterTheDataTag) {
  // The candidate behind the data tag is read through the window and
  // refused; the next search goes on right behind it. Scrambled are either
  // the whole file (the callback makes the RIFF head) or only the data.
  std::vector<uint8_t> plain;
  AppendBytes(plain, "RIFF");
  AppendLe32(plain, 0);
  AppendBytes(plain, "WAVEfmt ");
  AppendLe32(plain, 16);
  plain.resize(plain.size() + 16, 0);
  AppendBytes(plain, "data");
  AppendLe32(plain, 0);
  const size_t dataStart = plain.size();
  AppendHeader(plain, 0xFFFBF000u);  // bit-rate index 15: refused
  plain.insert(plain.end(), 10, 0x55);
  auto frames = PaddedStream(6);
  plain.insert(plain.end(), frames.begin(), frames.end());
  StreamOptions options;
  options.callback = [](void* buffer, int32_t bytes, void*) {
    auto* p = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < bytes; ++i) p[i] ^= 0x5A;
  };
  for (size_t scrambleFrom : {size_t(0), dataStart}) {
    SCOPED_TRACE(scrambleFrom);
    std::vector<uint8_t> bytes = plain;
    for (size_t i = scrambleFrom; i < bytes.size(); ++i) bytes[i] ^= 0x5A;
    Reader r(bytes, options);
    ASSERT_TRUE(r.Next());
    EXPECT_EQ(r.stream->FirstFrameOffset(), int(dataStart + 4 + 10));
    std::vector<int> numbers{r.FrameNumber()};
    while (r.Next()) numbers.push_back(r.FrameNumber());
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  }
}

}  // namespace
