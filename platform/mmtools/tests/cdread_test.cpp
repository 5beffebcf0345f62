// The CD reader: its device list, selection and table of contents over a
// library of the test's own (to make drives fail), and its ranges and
// copies over MMCDDA32 and a sox-made disc image, through the chain into
// the test sink.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "disc_fixture.h"
#include "mmtools/mmcdread.h"
#include "mmtools/mmpcm.h"
#include "mmtools/mmwaveout.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- A library whose drives misbehave on purpose ----

struct FakeState {
  int initCalls = 0;
  int32_t initStatus = 0;   // what every Init reports
  uint8_t lastFlag = 0;
  int doneCalls = 0;
  int devices = 3;
  int nameFailsFor = 1;     // this library index gives no name
  int32_t selected = -99;
  uint8_t lastType = 0xFF;
  int32_t tocCount = 2;
  int freeTextCalls = 0;
} fake;

CddaLibrary* const kFakeHandle = reinterpret_cast<CddaLibrary*>(0x1000);

uint32_t CDDA_CALL FVersion() { return CDDA_INTERFACE_VERSION; }
HCDDA CDDA_CALL FInit(int32_t* status, uint8_t* flag) {
  ++fake.initCalls;
  fake.lastFlag = *flag;
  *status = fake.initStatus;
  return kFakeHandle;
}
int32_t CDDA_CALL FDone(HCDDA* h) {
  ++fake.doneCalls;
  *h = nullptr;
  return 0;
}
int32_t CDDA_CALL FNum(HCDDA) { return fake.devices; }
int32_t CDDA_CALL FName(HCDDA, int32_t i, char* buf, int32_t size) {
  if (i == fake.nameFailsFor) return CDDA_ERR_NOT_READY;
  std::snprintf(buf, size_t(size), "Drive %d", i);
  return 0;
}
int32_t CDDA_CALL FLetter(HCDDA, int32_t i, char* letter) {
  *letter = char('D' + i);
  return 0;
}
int32_t CDDA_CALL FSetId(HCDDA, int32_t id) {
  fake.selected = id;
  return 0;
}
int32_t CDDA_CALL FSetType(HCDDA, uint8_t type, int32_t) {
  fake.lastType = type;
  return 0;
}
int32_t CDDA_CALL FOk(HCDDA) { return 0; }
int32_t CDDA_CALL FOkInt(HCDDA, int32_t) { return 0; }
int32_t CDDA_CALL FStatus(HCDDA) { return CDDA_MODE_OPEN; }
int32_t CDDA_CALL FToc(HCDDA, TMMCDTOC* toc) {
  toc->Count = fake.tocCount;
  return 0;
}
int32_t CDDA_CALL FFreeText(HCDDA, void*) {
  ++fake.freeTextCalls;
  return 0;
}
int32_t CDDA_CALL FText(int32_t code, char* buf, int32_t size) {
  std::snprintf(buf, size_t(size), "error %d", code);
  return 0;
}

TCDLibrary FakeLibrary() {
  TCDLibrary lib{};
  lib.Version = FVersion;
  lib.Init = FInit;
  lib.Done = FDone;
  lib.GetNumDevices = FNum;
  lib.GetDeviceName = FName;
  lib.GetDriveLetter = FLetter;
  lib.SetDeviceID = FSetId;
  lib.SetDeviceType = FSetType;
  lib.OpenDevice = FOkInt;
  lib.CloseDevice = FOk;
  lib.GetDeviceReady = FOk;
  lib.GetDeviceStatus = FStatus;
  lib.ReadTOC = FToc;
  lib.FreeCDText = FFreeText;
  lib.GetErrorText = FText;
  return lib;
}

class FakeLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = FakeState{};
    lib_ = FakeLibrary();
    SetCdAudioLibrary(&lib_);
  }
  void TearDown() override { SetCdAudioLibrary(nullptr); }
  TCDLibrary lib_;
};

TEST_F(FakeLibraryTest, ADriveWithoutANameIsLeftOutAndSelectionUsesTheLibrarysIndex) {
  TMMCDReader r(nullptr);
  EXPECT_EQ(fake.initCalls, 1);
  ASSERT_EQ(r.DeviceList()->Count(), 2);
  EXPECT_EQ(r.DeviceList()->Items(1)->DriveLetter, 'F');
  EXPECT_EQ(r.DeviceID(), MapperId);
  EXPECT_EQ(r.DeviceName(), "Invalid DeviceID");
  EXPECT_EQ(r.DriveLetter(), "Invalid DeviceID");
  EXPECT_EQ(r.BlockCount(), 10);
  EXPECT_EQ(r.CopyMode(), cmNormal);
  EXPECT_EQ(r.CopyVolume(), 16384);

  r.SetDeviceID(1);
  EXPECT_EQ(fake.selected, 2) << "the library's own index of list entry 1";
  EXPECT_EQ(fake.lastType, dtAUTO);
  EXPECT_EQ(r.DeviceName(), "Drive 2");
  EXPECT_EQ(r.DriveLetter(), "F");
  r.SetDeviceType(dtSONY);
  EXPECT_EQ(r.DeviceList()->Items(1)->DeviceType, dtSONY);
  EXPECT_EQ(r.DeviceType(), dtSONY);

  for (TMMDeviceId bad : {2, 7, -2, -50}) {
    SCOPED_TRACE(bad);
    try {
      r.SetDeviceID(bad);
      ADD_FAILURE() << "accepted";
    } catch (const EMMCDDAError& e) {
      EXPECT_EQ(e.Message(), L"Invalid DeviceID");
    }
    EXPECT_EQ(r.DeviceID(), 1);
  }
  r.SetDeviceID(MapperId);
  EXPECT_EQ(fake.selected, -1);
  EXPECT_EQ(r.DeviceName(), "Invalid DeviceID");
  // The drive is open (the fake's status), and the status maps to 5.
  EXPECT_EQ(r.DeviceStatus(), 5);
}

TEST_F(FakeLibraryTest, ATableCountBeyondTheArrayIsClamped) {
  TMMCDReader r(nullptr);
  r.SetDeviceID(0);
  fake.tocCount = 250;
  ASSERT_TRUE(r.ReadTOC());
  EXPECT_EQ(r.TrackList()->Count(), CDDA_MAX_TRACKS);
  fake.tocCount = -4;
  ASSERT_TRUE(r.ReadTOC());
  EXPECT_EQ(r.TrackList()->Count(), 0);
  fake.tocCount = 3;
  ASSERT_TRUE(r.ReadTOC());
  EXPECT_EQ(r.TrackList()->Count(), 3);
  // A device change empties the list.
  r.SetDeviceID(1);
  EXPECT_EQ(r.TrackList()->Count(), 0);
}

TEST_F(FakeLibraryTest, TwoFailedInitsLeaveNoHandleAndNoDevices) {
  fake.initStatus = CDDA_ERR_NO_DEVICES;
  auto r = std::make_unique<TMMCDReader>(nullptr);  // does not raise: the program starts
  EXPECT_EQ(fake.initCalls, 2);
  EXPECT_EQ(fake.lastFlag, 1) << "the second attempt sets the flag";
  EXPECT_EQ(fake.doneCalls, 2) << "both handles given back";
  EXPECT_EQ(r->LibHandle(), nullptr);
  EXPECT_EQ(r->DeviceList()->Count(), 0);
  EXPECT_FALSE(r->DeviceReady());
  EXPECT_EQ(r->DeviceStatus(), 0);
  EXPECT_FALSE(r->ReadTOC());
  r.reset();
  EXPECT_EQ(fake.doneCalls, 2) << "no handle to give back at the end";
}

TEST_F(FakeLibraryTest, ASecondInitThatSucceedsIsKept) {
  fake.initStatus = 1;
  lib_.Init = [](int32_t* status, uint8_t* flag) -> HCDDA {
    *status = fake.initCalls++ == 0 ? 1 : 0;
    fake.lastFlag = *flag;
    return kFakeHandle;
  };
  TMMCDReader r(nullptr);
  EXPECT_EQ(fake.initCalls, 2);
  EXPECT_EQ(r.LibHandle(), kFakeHandle);
  EXPECT_EQ(r.DeviceList()->Count(), 2);
}

// ---- Ranges and copies over MMCDDA32 and a disc image ----

class DiscReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = hosttools::TempFolder("cdread");
    disc_ = discfixture::MakeThreeTrackDisc(folder_);
    const std::string ini = folder_ + "/MMCDDA32.INI";
    discfixture::WriteText(ini, "[R]\nImage=" + disc_.Cue + "\n");
    setenv("MMCDDA32_INI", ini.c_str(), 1);
  }

  void SetUp() override {
    ASSERT_EQ(disc_.Bin.size(), size_t(675) * 2352);
    SetMMErrorHandler([this](const std::wstring& m) { errors_.push_back(m); });
    reader_ = new TMMCDReader(&owner_);
    ASSERT_EQ(reader_->DeviceList()->Count(), 1);
    reader_->SetDeviceID(0);
    reader_->OpenDevice();
    ASSERT_TRUE(reader_->ReadTOC());
    ASSERT_EQ(reader_->TrackList()->Count(), 3);
  }
  void TearDown() override { SetMMErrorHandler(nullptr); }

  // Plays track i (0-based) through the chain into the test sink with
  // buffers of `bufferSize`; the bytes that reached the sink.
  Bytes PlayTrack(int i, int32_t bufferSize) {
    TMMPCMConverter* conv = new TMMPCMConverter(&owner_);
    TMMWaveOut* out = new TMMWaveOut(&owner_);
    conv->SetInput(reader_);
    out->SetInput(conv);
    auto s = std::make_unique<TMMTestSink>();
    TMMTestSink* sink = s.get();
    out->SetDevice(std::move(s));
    out->BufferSize = bufferSize;
    const TMMCDTrackEntry& e = reader_->TrackList()->Track(i);
    reader_->SetRange(e.StartMsf, e.LengthMsf);
    out->Start();
    while (sink->Pull()) {
    }
    Bytes got = sink->Recorded;
    out->Close();
    return got;
  }

  Bytes Sectors(int32_t first, int32_t count) const {
    return Bytes(disc_.Bin.begin() + ptrdiff_t(first) * 2352, disc_.Bin.begin() + ptrdiff_t(first + count) * 2352);
  }

  static std::string folder_;
  static discfixture::Disc disc_;
  TComponent owner_{nullptr};
  TMMCDReader* reader_ = nullptr;
  std::vector<std::wstring> errors_;
};
std::string DiscReaderTest::folder_;
discfixture::Disc DiscReaderTest::disc_;

TEST_F(DiscReaderTest, RangesCountSectorsFromTheEndOfTheLeadIn) {
  reader_->SetRange(MakeMsf(0, 2, 0), MakeMsf(0, 3, 0));
  EXPECT_EQ(reader_->StartSector(), 0);
  EXPECT_EQ(reader_->EndSector(), 225);
  const TMMCDTrackEntry& t3 = reader_->TrackList()->Track(2);
  reader_->SetRange(t3.StartMsf, t3.LengthMsf);
  EXPECT_EQ(reader_->StartSector(), 375);
  EXPECT_EQ(reader_->EndSector(), 675);
}

TEST_F(DiscReaderTest, EveryCopyModeAndBufferSizePlaysTheTrackByteForByte) {
  reader_->SetBlockCount(26);
  const TMMCDCopyMode modes[] = {cmNormal, cmBurst, cmSync};
  // A buffer smaller than a block (through the copy buffer), one of whole
  // blocks (straight into the chain), and an odd one.
  const int32_t sizes[] = {4096, 26 * 2352 * 2, 10000};
  for (TMMCDCopyMode mode : modes) {
    for (int32_t size : sizes) {
      SCOPED_TRACE(std::to_string(mode) + " / " + std::to_string(size));
      reader_->SetCopyMode(mode);
      EXPECT_EQ(PlayTrack(1, size), Sectors(150, 225));
      EXPECT_FALSE(reader_->CopyOpen());
    }
  }
  EXPECT_TRUE(errors_.empty());
  EXPECT_TRUE(reader_->DeviceOpen()) << "closing the copy reopens the device for control";
}

TEST_F(DiscReaderTest, SmallBuffersAreServedFromTheCopyBufferBeforeTheNextRead) {
  reader_->SetBlockCount(26);
  reader_->SetCopyMode(cmNormal);
  reader_->SetRange(MakeMsf(0, 2, 0), MakeMsf(0, 1, 0));  // 75 sectors: blocks of 26, 26, 23
  reader_->Opened();
  reader_->Started();
  Bytes got;
  uint8_t buf[4096];
  TMMBuffer b{buf, 4096, 0};
  bool more = true;
  int loads = 0;
  while (more) {
    reader_->BufferLoad(b, more);
    ++loads;
    if (loads == 1) {
      EXPECT_EQ(b.Count, 4096);
      EXPECT_EQ(reader_->CurSector(), 26) << "one block read, most of it still buffered";
    }
    if (more) {
      EXPECT_EQ(b.Count, 4096);
    }
    got.insert(got.end(), buf, buf + b.Count);
  }
  EXPECT_EQ(got, Sectors(0, 75));
  EXPECT_EQ(reader_->CurSector(), 75);
  EXPECT_EQ(loads, int((75 * 2352 + 4095) / 4096));
  reader_->Stopped();
  reader_->Closed();
}

TEST_F(DiscReaderTest, PropertiesAreFixedWhileACopyIsOpen) {
  reader_->SetRange(MakeMsf(0, 2, 0), MakeMsf(0, 1, 0));
  reader_->Opened();
  ASSERT_TRUE(reader_->CopyOpen());
  const std::function<void()> changes[] = {
      [&] { reader_->SetBlockCount(5); },         [&] { reader_->SetCopyMode(cmSync); },
      [&] { reader_->SetDeviceID(MapperId); },    [&] { reader_->SetIgnoreSpeed(true); },
      [&] { reader_->SetRange(MakeMsf(0, 4, 0), MakeMsf(0, 1, 0)); },
  };
  for (const auto& change : changes) {
    try {
      change();
      ADD_FAILURE() << "accepted while the copy is open";
    } catch (const EMMCDDAError& e) {
      EXPECT_EQ(e.Message(), L"Change to property while device was open");
    }
  }
  EXPECT_EQ(reader_->BlockCount(), 10);
  EXPECT_EQ(reader_->StartSector(), 0);
  reader_->Closed();
  reader_->SetBlockCount(0);
  EXPECT_EQ(reader_->BlockCount(), 1) << "a block is at least one sector";
}

TEST_F(DiscReaderTest, CopyVolumeScalesAndClips) {
  reader_->SetCopyVolume(40000);
  EXPECT_EQ(reader_->CopyVolume(), 32768);
  const Bytes doubled = PlayTrack(0, 8192);
  const Bytes plain = Sectors(0, 150);
  ASSERT_EQ(doubled.size(), plain.size());
  int clipped = 0;
  for (size_t i = 0; i < plain.size(); i += 2) {
    int16_t a, b;
    std::memcpy(&a, &plain[i], 2);
    std::memcpy(&b, &doubled[i], 2);
    const int32_t want = std::max(-32768, std::min(32767, 2 * int32_t(a)));
    ASSERT_EQ(b, want) << i;
    clipped += want != 2 * a;
  }
  EXPECT_GT(clipped, 0) << "the tones at half scale reach full scale when doubled";
  reader_->SetCopyVolume(-5);
  EXPECT_EQ(reader_->CopyVolume(), 0);
}

TEST_F(DiscReaderTest, TheWaveFormatIsFixed) {
  const TMMWaveFormat* f = reader_->PWaveFormat();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->nSamplesPerSec, 44100u);
  EXPECT_EQ(f->nChannels, 2);
  EXPECT_EQ(f->wBitsPerSample, 16);
  TMMWaveFormat other = *f;
  other.nSamplesPerSec = 22050;
  const TMMWaveFormat* bads[] = {&other, nullptr};
  for (const TMMWaveFormat* bad : bads) {
    try {
      reader_->SetPWaveFormat(bad);
      ADD_FAILURE();
    } catch (const EMMCDDAError& e) {
      EXPECT_EQ(e.Message(), L"It's not allowed to change the WaveFormat");
    }
  }
  TMMWaveFormat same = *f;
  reader_->SetPWaveFormat(&same);
}

TEST_F(DiscReaderTest, AReadPastTheDiscEndsTheCopyWithTheLibrarysText) {
  reader_->SetRange(MakeMsf(0, 8, 0), MakeMsf(0, 5, 0));  // runs past the disc's end
  reader_->SetCopyMode(cmNormal);
  reader_->Opened();
  reader_->Started();
  uint8_t buf[26 * 2352];
  TMMBuffer b{buf, sizeof buf, 0};
  bool more = true;
  try {
    for (int i = 0; i < 10 && more; ++i) reader_->BufferLoad(b, more);
    ADD_FAILURE() << "read beyond the disc";
  } catch (const EMMCDDAError& e) {
    EXPECT_EQ(e.Message(), L"Sector out of range");
  }
  reader_->Stopped();
  reader_->Closed();
}

}  // namespace
