// MMCDDA32.dll under wine with code page 932, as the programs call it:
// a disc image whose sheet names 600 files reads to its end (the C run-time
// library opens about 500 streams in all), and a UTF-16 sheet naming files
// that the code page cannot spell reads them through their short paths,
// never through a look-alike name of another file.
#include <windows.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mmcdda32.h"

namespace {

// A folder of the test's own in the temporary folder, removed with what it
// holds at the end of the test.
struct TempFolder {
  explicit TempFolder(const wchar_t* name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    path = std::wstring(temp) + name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(path.c_str(), nullptr);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(path), ignored);
  }
  std::wstring path;
};

void Put(const std::wstring& path, const std::string& bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr));
  CloseHandle(f);
}

// An ASCII path as the library's ANSI interface takes it.
std::string Ascii(const std::wstring& w) { return std::string(w.begin(), w.end()); }

std::string Sectors(int count, char fill) { return std::string(size_t(count) * CDDA_SECTOR_BYTES, fill); }

// The library with one disc-image drive, X:, holding the sheet (written in
// the folder under that name), opened for reading.
class ImageDrive {
 public:
  ImageDrive(const std::wstring& folder, const wchar_t* name, const std::string& sheet) {
    Put(folder + name, sheet);
    const std::wstring ini = folder + L"MMCDDA32.INI";
    Put(ini, "[X]\r\nImage=" + Ascii(folder + name) + "\r\n");
    _putenv(("MMCDDA32_INI=" + Ascii(ini)).c_str());
    int32_t status = -1;
    uint8_t flag = 0;
    h_ = cdda_Init(&status, &flag);
    for (int32_t i = 0; h_ && i < cdda_GetNumDevices(h_); ++i) {
      char letter = 0;
      if (cdda_GetDriveLetter(h_, i, &letter) == CDDA_OK && letter == 'X') {
        cdda_SetDeviceID(h_, i);
        opened_ = cdda_OpenDevice(h_, CDDA_OPEN_READ);
      }
    }
  }
  ~ImageDrive() {
    if (h_) cdda_Done(&h_);
  }
  int32_t Opened() const { return opened_; }
  HCDDA Handle() const { return h_; }
  // The tracks of the table of contents; -1 when it cannot be read.
  int32_t Tracks() const {
    TMMCDTOC toc;
    return cdda_ReadTOC(h_, &toc) == CDDA_OK ? toc.Count : -1;
  }

 private:
  HCDDA h_ = nullptr;
  int32_t opened_ = -1;
};

std::string ErrorText(int32_t code) {
  char text[256] = {};
  cdda_GetErrorText(code, text, sizeof text);
  return text;
}

TEST(Mmcdda32Wine, ASheetOfSixHundredFilesReadsToItsEnd) {
  const TempFolder temp(L"mmcdda32-many");
  const std::wstring& folder = temp.path;
  std::string sheet;
  constexpr int kFiles = 600;
  for (int f = 0; f < kFiles; ++f) {
    const std::string name = "f" + std::to_string(f) + ".bin";
    Put(folder + std::wstring(name.begin(), name.end()), Sectors(2, char(f)));
    sheet += "FILE \"" + name + "\" BINARY\r\n";
    if (f % 100 == 0) sheet += "  TRACK 0" + std::to_string(f / 100 + 1) + " AUDIO\r\n    INDEX 01 00:00:00\r\n";
  }
  ImageDrive drive(folder, L"many.cue", sheet);
  ASSERT_EQ(drive.Opened(), CDDA_OK) << ErrorText(drive.Opened());
  ASSERT_EQ(drive.Tracks(), 6);
  std::vector<uint8_t> buf(size_t(24) * CDDA_SECTOR_BYTES);
  for (int32_t s = 0; s < kFiles * 2; s += 24) {
    const int32_t rc = cdda_ReadAudio(drive.Handle(), buf.data(), s, 24);
    ASSERT_EQ(rc, CDDA_OK) << "sector " << s << " of file " << s / 2 << ": " << ErrorText(rc);
    ASSERT_EQ(buf[0], uint8_t(s / 2)) << s;
    ASSERT_EQ(buf.back(), uint8_t((s + 23) / 2)) << s;
  }
}

TEST(Mmcdda32Wine, AUtf16SheetReadsNamesTheCodePageCannotSpell) {
  const TempFolder temp(L"mmcdda32-utf16");
  const std::wstring& folder = temp.path;
  // Korean and an accented letter are not in code page 932; the look-alike
  // "Cafe.bin" that a nearest spelling would name holds other sectors.
  Put(folder + L"\uB178\uB798.bin", Sectors(75, 'K'));
  Put(folder + L"\u66F2.bin", Sectors(75, 'J'));
  Put(folder + L"Caf\u00E9.bin", Sectors(75, 'F'));
  Put(folder + L"Cafe.bin", Sectors(75, 'x'));
  const std::wstring text = L"\uFEFFTITLE \"\uB178\uB798\"\r\nFILE \"\uB178\uB798.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n"
                            L"    INDEX 01 00:00:00\r\nFILE \"\u66F2.bin\" BINARY\r\n  TRACK 02 AUDIO\r\n"
                            L"    INDEX 01 00:00:00\r\nFILE \"Caf\u00E9.bin\" BINARY\r\n  TRACK 03 AUDIO\r\n"
                            L"    INDEX 01 00:00:00\r\n";
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big ? "UTF-16 big-endian" : "UTF-16 little-endian");
    std::string bytes;
    for (wchar_t c : text) {
      const char hi = char(c >> 8), lo = char(c & 0xFF);
      bytes += big ? std::string{hi, lo} : std::string{lo, hi};
    }
    ImageDrive drive(folder, L"disc.cue", bytes);
    ASSERT_EQ(drive.Opened(), CDDA_OK) << ErrorText(drive.Opened());
    ASSERT_EQ(drive.Tracks(), 3);
    std::vector<uint8_t> buf(size_t(75) * CDDA_SECTOR_BYTES);
    const char fills[] = {'K', 'J', 'F'};
    for (int t = 0; t < 3; ++t) {
      ASSERT_EQ(cdda_ReadAudio(drive.Handle(), buf.data(), t * 75, 75), CDDA_OK) << t;
      EXPECT_EQ(buf, std::vector<uint8_t>(buf.size(), uint8_t(fills[t]))) << "track " << t + 1;
    }
  }
}

// A UTF-16 sheet is measured by its text as the reader takes it, in the
// code page: one of more bytes than the limit loads while its text fits,
// and one whose text is longer is refused as too large (here by characters
// that take two bytes in code page 932).
TEST(Mmcdda32Wine, AUtf16SheetIsMeasuredByItsText) {
  const TempFolder temp(L"mmcdda32-long");
  const std::wstring& folder = temp.path;
  Put(folder + L"a.bin", Sectors(75, 'A'));
  auto sheet = [](size_t characters, wchar_t fill) {
    std::wstring text = L"\uFEFFFILE \"a.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n";
    while (text.size() + 102 <= characters) text += L"REM " + std::wstring(96, fill) + L"\r\n";
    std::string bytes;
    for (wchar_t c : text) bytes += std::string{char(c & 0xFF), char(c >> 8)};
    return bytes;
  };
  {
    // About 400,000 bytes in UTF-16, 200,000 in the code page.
    ImageDrive drive(folder, L"long.cue", sheet(200000, L'r'));
    ASSERT_EQ(drive.Opened(), CDDA_OK) << ErrorText(drive.Opened());
    EXPECT_EQ(drive.Tracks(), 1);
  }
  // About 280,000 bytes in UTF-16, 272,000 in the code page.
  ImageDrive drive(folder, L"long.cue", sheet(140000, L'\u66F2'));
  EXPECT_EQ(drive.Opened(), CDDA_ERR_IMAGE);
  const std::string said = ErrorText(CDDA_ERR_IMAGE);
  EXPECT_NE(said.find("long.cue is too large"), std::string::npos) << said;
}

}  // namespace
