// The decoder binding and the MPEG source against the real Ambrel32 beside
// this program, on the fixtures that lame, twolame and ffmpeg encoded.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"
#include "mmtools/mmmpeg.h"
#include "mmtools/mmwaveout.h"
#include "vcl/dialogs.h"

namespace {

using Bytes = std::vector<uint8_t>;
using mpegtest::Fixture;
using mpegtest::ReadAll;
using mpegtest::WriteAll;

std::wstring FixtureW(const char* name) { return Utf8ToWide(Fixture(name)); }

// The decoder's own output, through a handle of our own: the whole file, or
// from a frame reached as the decoder reaches it: positioned two frames
// before, then frames decoded and dropped until it reports the target.
Bytes DecodeDirectly(const std::wstring& name, int32_t target = 0, int32_t frameBytes = 4608) {
  const TMpegLibrary& m = MpegLibrary();
  int32_t error = 0;
  HMPEG h = m.Init(&error, nullptr, nullptr);
  Bytes out;
  EXPECT_EQ(m.SetFileName(h, WideToAnsi(name).c_str()), 0);
  EXPECT_EQ(m.OpenFile(h), 0);
  EXPECT_EQ(m.SetPosition(h, std::max(target - 2, 0)), 0);
  std::vector<uint8_t> buf(8192);
  while (m.GetPosition(h) < target && !(m.GetDone(h) & 0xFF)) m.ReadDataBytes(h, buf.data(), frameBytes);
  int32_t n;
  while ((n = m.ReadDataBytes(h, buf.data(), int32_t(buf.size()))) > 0) {
    out.insert(out.end(), buf.begin(), buf.begin() + n);
    if (m.GetDone(h) & 0xFF) break;
  }
  m.CloseFile(h);
  m.Done(&h);
  return out;
}

std::wstring WritePcmWave() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring name = std::wstring(temp) + L"mmtools-pcm.wav";
  TMMWaveFormat f{1, 2, 44100, 176400, 4, 16, 0};
  WaveIOBlock* block = nullptr;
  WaveAllocBlock(block, &f);
  EXPECT_EQ(WaveCreateFile(block, name), kWaveOk);
  Bytes data(44100 * 4, 7);
  WaveWriteData(block, data.data(), int32_t(data.size()));
  WaveFlushClose(block);
  WaveFreeBlock(block);
  return name;
}

TEST(MpegFiles, CheckAndInfo) {
  ASSERT_TRUE(LoadMpegLibrary());
  EXPECT_GE(MpegLibrary().Version(), 16);
  const std::wstring pcm = WritePcmWave();
  struct Case {
    std::wstring name;
    bool mpeg;
    int32_t layer, rate;
  } cases[] = {
      {FixtureW("cbr44.mp3"), true, 3, 44100},      {FixtureW("layer2_44.mp2"), true, 2, 44100},
      {FixtureW("riff.wav"), true, 3, 44100},       {FixtureW("mono22.mp3"), true, 3, 22050},
      {pcm, false, 0, 0},                          {FixtureW("counts.txt"), false, 0, 0},
      {L"Z:\\no\\such\\file.mp3", false, 0, 0},   {L"", false, 0, 0},
      {L"resource://NOSUCHRESOURCE", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.name));
    EXPECT_EQ(CheckMpegFile(c.name), c.mpeg);
    TMpegFileInfo info{};
    ASSERT_EQ(ReadMpegFileInfo(c.name, info), c.mpeg);
    if (c.mpeg) {
      EXPECT_EQ(info.Layer, c.layer);
      EXPECT_EQ(info.PlayBackRate, c.rate);
    }
  }
}

// The file tests read a file's head; they answer what loading each whole
// file into a decoder handle of Ambrel32 answers, byte for byte: constant
// and variable files of every version, a 20 KB ID3v2 tag in front, MPEG
// audio in a RIFF WAVE file, a variable file without a VBR header (which
// only loading tells), a scan file beside a file, a damaged file.
TEST(MpegFiles, InfoFromTheHeadIsThatOfTheLoadedFile) {
  ASSERT_TRUE(LoadMpegLibrary());
  const TMpegLibrary& m = MpegLibrary();
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring scanned = std::wstring(temp) + L"mmtools-scanned.mp3";
  CopyFileW(FixtureW("vbr44.mp3").c_str(), scanned.c_str(), FALSE);
  const std::wstring scan = std::wstring(temp) + L"mmtools-scanned.scn";
  HANDLE f = CreateFileW(scan.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  const int32_t scanFile[] = {1234, 400, 400, 400};
  DWORD put = 0;
  WriteFile(f, scanFile, sizeof scanFile, &put, nullptr);
  CloseHandle(f);
  const std::wstring damaged = std::wstring(temp) + L"mmtools-damaged.mp3";
  Bytes bytes = ReadAll(Fixture("vbr44.mp3"));
  bytes.resize(bytes.size() / 2);
  WriteAll(WideToUtf8(damaged), bytes);  // ASCII: the temporary folder of the prefix

  int mpegFiles = 0;
  for (const std::wstring& name :
       {FixtureW("cbr44.mp3"), FixtureW("cbr44bare.mp3"), FixtureW("tagged.mp3"), FixtureW("stereo48.mp3"),
        FixtureW("mono22.mp3"), FixtureW("mono11.mp3"), FixtureW("layer2_44.mp2"), FixtureW("layer2_22.mp2"),
        FixtureW("riff.wav"), FixtureW("vbr44.mp3"), FixtureW("vbr44mono.mp3"), FixtureW("vbr48.mp3"),
        FixtureW("vbr32.mp3"), FixtureW("vbr22.mp3"), FixtureW("vbr11.mp3"), FixtureW("vbr44id3.mp3"),
        FixtureW("vbr44bare.mp3"), scanned, damaged, FixtureW("counts.txt")}) {
    SCOPED_TRACE(WideToUtf8(name));
    int32_t error = 0;
    HMPEG h = m.Init(&error, nullptr, nullptr);
    TMpegFileInfo loaded{};
    const bool loads = m.SetFileName(h, WideToAnsi(name).c_str()) == 0 && (m.GetEmpty(h) & 0xFF) == 0 &&
                       m.OpenFile(h) == 0 && m.CloseFile(h) == 0 && m.GetFileInfo(h, &loaded) == 0;
    m.Done(&h);
    mpegFiles += loads;
    TMpegFileInfo read{};
    EXPECT_EQ(CheckMpegFile(name), loads);
    ASSERT_EQ(ReadMpegFileInfo(name, read), loads);
    EXPECT_EQ(std::memcmp(&read, &loaded, sizeof read), 0);
    TMpegFileInfo format{};
    ASSERT_EQ(ReadMpegFileFormat(name, format), loads);
    EXPECT_EQ(std::memcmp(&format, &loaded, offsetof(TMpegFileInfo, Frames)), 0);
  }
  EXPECT_EQ(mpegFiles, 19) << "every file but the text file is MPEG audio";
  DeleteFileW(scanned.c_str());
  DeleteFileW(scan.c_str());
  DeleteFileW(damaged.c_str());
}

TEST(MpegSource, PlaysWhatTheDecoderDelivers) {
  TComponent owner(nullptr);
  auto* file = new TMMMPEGFile(&owner);
  auto* out = new TMMWaveOut(&owner);
  auto sink = std::make_unique<TMMTestSink>();
  TMMTestSink* s = sink.get();
  out->SetDevice(std::move(sink));
  out->SetInput(file);
  int stops = 0;
  out->OnStop = [&](TObject*) { ++stops; };
  std::vector<std::wstring> errors;
  SetMMErrorHandler([&](const std::wstring& m) { errors.push_back(m); });

  // No file: nothing to play.
  EXPECT_TRUE(file->Empty());
  EXPECT_EQ(file->PWaveFormat(), nullptr);

  int changes = 0;
  file->OnChange = [&](TObject*) { ++changes; };
  file->SetFileName(FixtureW("cbr44.mp3"));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(file->Layer(), 3);
  EXPECT_EQ(file->Mpeg()->BytesPerFrame(), 4608);
  const TMMWaveFormat* f = out->PWaveFormat();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->nChannels, 2);
  EXPECT_EQ(f->nBlockAlign, 4);
  EXPECT_EQ(f->nAvgBytesPerSec, 176400u);
  EXPECT_EQ(Utf8ToWide(Fixture("cbr44.mp3")).size(), file->FileName().size());

  out->Start();
  s->PullAll();
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(s->Recorded, DecodeDirectly(FixtureW("cbr44.mp3")));
  EXPECT_TRUE(errors.empty());

  // Changing the channels while the chain is open is refused.
  out->Open();
  try {
    file->SetChannelMode(cmLeft);
    ADD_FAILURE();
  } catch (const EMMMpegError& e) {
    EXPECT_EQ(e.Message(), L"Change to property while device was open");
  }
  EXPECT_EQ(file->ChannelMode(), cmBoth);
  out->Close();

  // A mono file gives one channel; so does a channel mode other than both.
  file->SetFileName(FixtureW("mono22.mp3"));
  EXPECT_EQ(file->PWaveFormat()->nChannels, 1);
  EXPECT_EQ(file->Mpeg()->BytesPerFrame(), 1152);
  file->SetFileName(FixtureW("cbr44.mp3"));
  file->SetChannelMode(cmDownMix);
  EXPECT_EQ(file->Mpeg()->PWaveFormat()->nChannels, 1);
  file->SetChannelMode(cmBoth);
  EXPECT_EQ(file->Mpeg()->PWaveFormat()->nChannels, 2);

  // Loaded but not started: a full buffer of silence.
  Bytes data(1000, 0x55);
  TMMBuffer b;
  b.Data = data.data();
  b.Capacity = 1000;
  bool more = false;
  file->BufferLoad(b, more);
  EXPECT_EQ(b.Count, 1000);
  EXPECT_TRUE(more);
  EXPECT_EQ(data, Bytes(1000, 0));

  file->SetFileName(L"");
  EXPECT_TRUE(file->Empty());
  more = false;
  file->BufferLoad(b, more);
  EXPECT_EQ(b.Count, 0);
  EXPECT_FALSE(more);
  SetMMErrorHandler(nullptr);
}

TEST(MpegSource, PositionsWithPreRoll) {
  TMMMpeg mpeg;
  mpeg.SetFileName(FixtureW("cbr44.mp3"));
  mpeg.OpenFile();
  struct Case {
    int32_t frame;
  } cases[] = {{0}, {1}, {10}, {57}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    mpeg.SetPosition(c.frame);
    EXPECT_GE(mpeg.Position(), c.frame);
    Bytes got(4608);
    ASSERT_EQ(mpeg.ReadData(got.data(), 4608), 4608);
    Bytes expected = DecodeDirectly(FixtureW("cbr44.mp3"), c.frame);
    expected.resize(4608);
    EXPECT_EQ(got, expected);
  }
  // Past the end the pre-roll stops when the decoder is done.
  try {
    mpeg.SetPosition(mpeg.Frames() + 100);
  } catch (const EMMMpegError&) {
  }
  mpeg.CloseFile();
  EXPECT_FALSE(mpeg.IsOpen());
}

}  // namespace
