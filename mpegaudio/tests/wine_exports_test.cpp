// Ambrel32.dll as the explorer uses it: loaded by name, its 24 functions
// bound with GetProcAddress, the file information read at raw byte offsets.
// Runs in the Japanese locale (ANSI code page 932), with a program resource
// and double-byte file names.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "fixtures.h"
#include "mpegaudio.h"

using namespace mpegtest;

namespace {

const char* const kExports[24] = {
    "mpeg_Version",       "mpeg_Init",          "mpeg_Done",         "mpeg_Clear",
    "mpeg_SetTrailingHeader", "mpeg_SetFileName", "mpeg_GetFileName",  "mpeg_GetEmpty",
    "mpeg_GetFileInfo",   "mpeg_SetChannelMode", "mpeg_GetChannelMode", "mpeg_SetPosition",
    "mpeg_GetPosition",   "mpeg_OpenFile",      "mpeg_CloseFile",    "mpeg_ResetFile",
    "mpeg_ReadDataBytes", "mpeg_GetDone",       "mpeg_GetErrorText", "mpeg_SetFileOffset",
    "mpeg_SetExactPosition", "mpeg_ScanFile",   "mpeg_SetDecodeCallback", "mpeg_ReadID3Tag",
};

struct Notes {
  int count = 0;
};

void MPEG_CALL CountNotify(HMPEG, void* data) { ++static_cast<Notes*>(data)->count; }

class Ambrel32 : public ::testing::Test {
 protected:
  void SetUp() override {
    dll_ = LoadLibraryW(L"Ambrel32.dll");
    ASSERT_NE(dll_, nullptr);
    for (int i = 0; i < 24; ++i) {
      procs_[i] = GetProcAddress(dll_, kExports[i]);
      ASSERT_TRUE(procs_[i] != nullptr) << kExports[i];
    }
    Version = Bind<PFN_mpeg_Version>(0);
    Init = Bind<PFN_mpeg_Init>(1);
    Done = Bind<PFN_mpeg_Done>(2);
    SetFileName = Bind<PFN_mpeg_SetFileName>(5);
    GetFileName = Bind<PFN_mpeg_GetFileName>(6);
    GetEmpty = Bind<PFN_mpeg_GetEmpty>(7);
    GetFileInfo = Bind<PFN_mpeg_GetFileInfo>(8);
    ScanFile = Bind<PFN_mpeg_ScanFile>(21);
    int32_t error = -1;
    h_ = Init(&error, CountNotify, &notes_);
    ASSERT_NE(h_, nullptr);
    ASSERT_EQ(error, 0);
  }
  void TearDown() override {
    if (h_ != nullptr) {
      EXPECT_EQ(Done(&h_), 0);
    }
    FreeLibrary(dll_);
  }
  template <typename Fn>
  Fn Bind(int index) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(procs_[index]));
  }
  // Copies a fixture to a name given in UTF-16 and answers that name in
  // the ANSI code page, as the explorer would pass it.
  std::string Place(const char* fixture, const std::wstring& name) {
    std::wstring from;
    for (char c : Fixture(fixture)) from += wchar_t(c == '/' ? '\\' : c);
    EXPECT_TRUE(CopyFileW(from.c_str(), name.c_str(), FALSE)) << fixture;
    char ansi[MAX_PATH];
    int n = WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, ansi, sizeof ansi, nullptr, nullptr);
    EXPECT_GT(n, 0);
    return ansi;
  }
  // One field of the packed record, read at its byte offset.
  template <typename T>
  static T Field(const uint8_t* record, size_t offset) {
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
  }

  HMODULE dll_ = nullptr;
  FARPROC procs_[24] = {};
  PFN_mpeg_Version Version = nullptr;
  PFN_mpeg_Init Init = nullptr;
  PFN_mpeg_Done Done = nullptr;
  PFN_mpeg_SetFileName SetFileName = nullptr;
  PFN_mpeg_GetFileName GetFileName = nullptr;
  PFN_mpeg_GetEmpty GetEmpty = nullptr;
  PFN_mpeg_GetFileInfo GetFileInfo = nullptr;
  PFN_mpeg_ScanFile ScanFile = nullptr;
  Notes notes_;
  HMPEG h_ = nullptr;
};

TEST_F(Ambrel32, ExportsAtTheirOrdinals) {
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(GetProcAddress(dll_, MAKEINTRESOURCEA(i + 1)), procs_[i]) << kExports[i];
  }
  EXPECT_EQ(Version(), 16);
  EXPECT_EQ(GetEmpty(nullptr) & 0xFF, 1);
}

TEST_F(Ambrel32, ResourceOfTheHostProgramAndRawFileInfo) {
  ASSERT_EQ(SetFileName(h_, "RESOURCE://TESTSONG"), 0);
  EXPECT_EQ(notes_.count, 1);
  EXPECT_EQ(SetFileName(h_, "resource://testsong"), 0);  // the same name
  EXPECT_EQ(notes_.count, 1);
  EXPECT_EQ(SetFileName(h_, "RESOURCE://NOSUCHSONG"), MPEG_ERR_NOT_FOUND);

  uint8_t record[166 + 8];
  std::memset(record, 0xCC, sizeof record);
  ASSERT_EQ(GetFileInfo(h_, reinterpret_cast<TMpegFileInfo*>(record)), 0);
  EXPECT_EQ(record[0], 3);                          // Version: MPEG-1
  EXPECT_EQ(Field<int32_t>(record, 1), 3);          // Layer
  EXPECT_EQ(Field<int32_t>(record, 5), 44100);      // SampleRate
  EXPECT_EQ(Field<int32_t>(record, 9), 44100);      // PlayBackRate
  EXPECT_EQ(Field<int32_t>(record, 13), 128);       // BitRate
  EXPECT_EQ(record[17], 1);                         // Mode: joint stereo
  EXPECT_NEAR(Field<int32_t>(record, 18), PacketCounts()["cbr44.mp3"] + 1, 1);  // Frames
  EXPECT_NEAR(Field<double>(record, 26), 26.12245, 1e-9);                       // FrameTime
  EXPECT_NEAR(Field<int32_t>(record, 22), Field<int32_t>(record, 18) * 26.12245, 60);  // Time
  EXPECT_GE(Field<int32_t>(record, 34), 417);       // FrameSize
  for (int i = 38; i < 166; ++i) ASSERT_EQ(record[i], 0) << i;  // no tag
  EXPECT_EQ(record[166], 0xCC);                     // nothing written behind
}

TEST_F(Ambrel32, DoubleByteFileNames) {
  ASSERT_EQ(GetACP(), 932u);
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring dir = std::wstring(temp) + L"ambrel_dbcs";
  CreateDirectoryW(dir.c_str(), nullptr);
  // U+30A2 is 0x83 0x41 in code page 932, U+30C2 is 0x83 0x61: the trail
  // bytes read as 'A' and 'a', yet the names differ. U+8868 ends in a '\'
  // byte, which must not hide the extension before it.
  const std::string a = Place("cbr44.mp3", dir + L"\\\u30A2.mp3");
  const std::string b = Place("mono22.mp3", dir + L"\\\u30C2.mp3");
  const std::string c = Place("vbr44.mp3", dir + L"\\\u66F2.\u8868");

  ASSERT_EQ(SetFileName(h_, a.c_str()), 0);
  char name[MAX_PATH + 1];
  GetFileName(h_, name, MAX_PATH);
  EXPECT_EQ(std::string(name), a);
  TMpegFileInfo info;
  ASSERT_EQ(GetFileInfo(h_, &info), 0);
  EXPECT_EQ(info.Version, 3);

  ASSERT_EQ(SetFileName(h_, b.c_str()), 0);
  EXPECT_EQ(notes_.count, 2);
  ASSERT_EQ(GetFileInfo(h_, &info), 0);
  EXPECT_EQ(info.Version, 2);

  // Full-width letters in the other case name the same file: nothing is
  // loaded again.
  const std::string song = Place("cbr44.mp3", dir + L"\\\uFF53\uFF4F\uFF4E\uFF47.mp3");
  ASSERT_EQ(SetFileName(h_, song.c_str()), 0);
  EXPECT_EQ(notes_.count, 3);
  char upper[MAX_PATH];
  ASSERT_GT(WideCharToMultiByte(CP_ACP, 0, (dir + L"\\\uFF33\uFF2F\uFF2E\uFF27.MP3").c_str(), -1, upper,
                                sizeof upper, nullptr, nullptr), 0);
  EXPECT_EQ(SetFileName(h_, upper), 0);
  EXPECT_EQ(notes_.count, 3);
  ASSERT_EQ(SetFileName(h_, b.c_str()), 0);

  // A file that exists but cannot be opened (another program holds it
  // without sharing): the handle keeps what it had.
  HANDLE held = CreateFileW((dir + L"\\\u30A2.mp3").c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SetFileName(h_, a.c_str()), MPEG_ERR_OPEN);
  CloseHandle(held);
  GetFileName(h_, name, MAX_PATH);
  EXPECT_EQ(std::string(name), b);

  // The scan file of a name whose extension ends in a '\' byte.
  ASSERT_EQ(SetFileName(h_, c.c_str()), 0);
  EXPECT_EQ(ScanFile(h_, 1, nullptr, nullptr), 0);
  EXPECT_NE(GetFileAttributesW((dir + L"\\\u66F2.scn").c_str()), INVALID_FILE_ATTRIBUTES);
  DeleteFileW((dir + L"\\\u66F2.scn").c_str());
}

// A read-only scan file, as wine shows a file without write permission,
// is never replaced: the scan answers that it could not write it, and the
// file keeps its bytes and attribute. The temporary beside it that a scan
// killed half-way left ("~" and its name, here with a character whose
// trail byte is '\') goes with the next scan file written.
TEST_F(Ambrel32, AReadOnlyScanFileStays) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring dir = std::wstring(temp) + L"ambrel_read_only";
  CreateDirectoryW(dir.c_str(), nullptr);
  const std::wstring scan = dir + L"\\\u66F2\u8868.scn", leftover = dir + L"\\~\u66F2\u8868.scn.tmp";
  for (const std::wstring& earlier : {scan, leftover}) {  // of a run that failed
    SetFileAttributesW(earlier.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(earlier.c_str());
  }
  const std::string song = Place("vbr44.mp3", dir + L"\\\u66F2\u8868.mp3");
  const std::string old(64, 'o');
  auto put = [](const std::wstring& path, const std::string& bytes) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD put = 0;
    WriteFile(f, bytes.data(), DWORD(bytes.size()), &put, nullptr);
    return CloseHandle(f) && put == bytes.size();
  };
  auto bytesOf = [](const std::wstring& path) {
    std::string bytes;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    char buf[4096];
    DWORD got = 0;
    while (f != INVALID_HANDLE_VALUE && ReadFile(f, buf, sizeof buf, &got, nullptr) && got) bytes.append(buf, got);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    return bytes;
  };
  ASSERT_EQ(SetFileName(h_, song.c_str()), 0);
  ASSERT_TRUE(put(scan, old));
  ASSERT_TRUE(SetFileAttributesW(scan.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(ScanFile(h_, 1, nullptr, nullptr), MPEG_ERR_OPEN);
  EXPECT_TRUE(bytesOf(scan) == old) << "replaced: " << bytesOf(scan).size() << " bytes";
  EXPECT_NE(GetFileAttributesW(scan.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(GetFileAttributesW(leftover.c_str()), INVALID_FILE_ATTRIBUTES) << "no temporary made";

  ASSERT_TRUE(SetFileAttributesW(scan.c_str(), FILE_ATTRIBUTE_NORMAL));
  ASSERT_TRUE(put(leftover, "left by a scan that never finished"));
  EXPECT_EQ(ScanFile(h_, 1, nullptr, nullptr), 0);
  EXPECT_GT(bytesOf(scan).size(), old.size());
  EXPECT_EQ(GetFileAttributesW(leftover.c_str()), INVALID_FILE_ATTRIBUTES);
  ASSERT_EQ(SetFileName(h_, ""), 0);
  DeleteFileW(scan.c_str());
  DeleteFileW((dir + L"\\\u66F2\u8868.mp3").c_str());
  RemoveDirectoryW(dir.c_str());
}

}  // namespace
