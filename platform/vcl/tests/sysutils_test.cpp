// The portable run-time helpers: double-byte file names, formatting,
// string lists, text files and files written whole or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>

#include "file_size_limit.h"
#include "vcl/sysutils.h"

namespace {

// Shift-JIS "表" is 95 5C and "ソ" 83 5C: the trail byte is a backslash.
// "ア" is 83 41: the trail byte is 'A'. Unified Hangul 81 61 has trail 'a'.
const std::string kHyou = "\x95\x5C", kSo = "\x83\x5C", kA = "\x83\x41", kHangul = "\x81\x61";

struct PathCase {
  unsigned cp;
  std::string path, dir, name, ext;
};

TEST(FileNames, NeverSplitADoubleByteCharacter) {
  const PathCase cases[] = {
      {932, "C:\\" + kHyou + "\\" + kSo + ".mp3", "C:\\" + kHyou + "\\", kSo + ".mp3", ".mp3"},
      {932, "C:\\" + kHyou, "C:\\", kHyou, ""},
      {932, kSo, "", kSo, ""},
      {932, "D:" + kHyou + kSo, "D:", kHyou + kSo, ""},
      {932, "C:\\a.b\\" + kHyou, "C:\\a.b\\", kHyou, ""},
      {932, "C:\\\xB1\\x.dvf", "C:\\\xB1\\", "x.dvf", ".dvf"},  // half-width kana is one byte
      {949, "C:\\" + kHangul + "\\" + kHangul + ".dvf", "C:\\" + kHangul + "\\", kHangul + ".dvf", ".dvf"},
      // In a single-byte code page the same bytes are two characters.
      {1252, "C:\\" + kHyou, "C:\\\x95\\", "", ""},
      // A lead byte at the very end (a damaged name) stands alone.
      {932, "C:\\x\x95", "C:\\", "x\x95", ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExtractFilePath(c.path, c.cp), c.dir);
    EXPECT_EQ(ExtractFileName(c.path, c.cp), c.name);
    EXPECT_EQ(ExtractFileExt(c.path, c.cp), c.ext);
  }
  EXPECT_EQ(ChangeFileExt("C:\\" + kSo + ".wav", ".dvf", 932), "C:\\" + kSo + ".dvf");
  EXPECT_EQ(ChangeFileExt("C:\\a.b\\" + kSo, ".dvf", 932), "C:\\a.b\\" + kSo + ".dvf");
  EXPECT_EQ(IncludeTrailingBackslash("C:\\" + kSo, 932), "C:\\" + kSo + "\\");
  EXPECT_EQ(IncludeTrailingBackslash("C:\\dir\\", 932), "C:\\dir\\");
}

TEST(FileNames, UpperCaseAndSameTextLeaveTrailBytesAlone) {
  EXPECT_EQ(AnsiUpperCase("abc" + kA + "x" + kHyou + ".mp3", 932), "ABC" + kA + "X" + kHyou + ".MP3");
  EXPECT_EQ(AnsiUpperCase(kHangul + "dvf", 949), kHangul + "DVF");
  EXPECT_EQ(AnsiLowerCase(kA + "MP3", 932), kA + "mp3");
  EXPECT_TRUE(SameText(kA + ".MP3", kA + ".mp3", 932));
  // "ア" (83 41) and 83 61 differ, although 'A' and 'a' are the same letter.
  EXPECT_FALSE(SameText(kA, "\x83\x61", 932));
  EXPECT_FALSE(SameText(kHangul, "\x81\x41", 949));
}

TEST(FileNames, WideFormsAndCharStarts) {
  EXPECT_EQ(ExtractFileName(std::wstring(L"C:\\音楽\\表示.mp3")), L"表示.mp3");
  EXPECT_EQ(ExtractFilePath(std::wstring(L"C:\\音楽\\表示.mp3")), L"C:\\音楽\\");
  EXPECT_EQ(ExtractFileExt(std::wstring(L"C:\\a.b\\c")), L"");
  EXPECT_TRUE(SameText(std::wstring(L"Voice.DVF"), std::wstring(L"voice.dvf")));
  EXPECT_EQ(CharStarts("a" + kSo + "b", 932), (std::vector<size_t>{0, 1, 3}));
}

TEST(Formatting, FormatWithTheLocalesSeparators) {
  SetSeparatorsForTests(L'.', L',');
  EXPECT_EQ(Trim(Format(L"%16.0n", {1048576.0 / 1024})) + L"KB", L"1,024KB");
  EXPECT_EQ(Format(L"%16.0n", {1.0}), std::wstring(15, L' ') + L"1");
  EXPECT_EQ(Format(L"%d ﾌｧｲﾙ, %s, %5.1f%%", {3, L"表示", 2.25}), L"3 ﾌｧｲﾙ, 表示,   2.3%");
  EXPECT_EQ(Format(L"%-4d|%x|%.8X|%3s", {7, 255, 0xABCD, L"a"}), L"7   |ff|0000ABCD|  a");
  EXPECT_EQ(Format(L"%.2n", {-1234567.891}), L"-1,234,567.89");
  EXPECT_THROW(Format(L"%d", {L"text"}), EConvertError);
  EXPECT_THROW(Format(L"%d %d", {1}), EConvertError);
  SetSeparatorsForTests(L',', L'.');
  EXPECT_EQ(Format(L"%.1n", {12345.5}), L"12.345,5");
  EXPECT_EQ(FormatFloat(L"#,##0.00", 1234.5), L"1.234,50");
  SetSeparatorsForTests(L'.', L',');
}

TEST(Formatting, FormatFloatPatterns) {
  SetSeparatorsForTests(L'.', L',');
  struct Case {
    const wchar_t* pattern;
    double v;
    const wchar_t* expected;
  } cases[] = {
      {L"0", 2.5, L"3"},          {L"0.0", 0.04, L"0.0"},      {L"#,##0", 1234567, L"1,234,567"},
      {L"0.##", 1.5, L"1.5"},     {L"0.##", 2, L"2"},          {L"00", 7, L"07"},
      {L"#,##0 KB", 1024, L"1,024 KB"}, {L"0.0", -0.04, L"0.0"}, {L"0.0", -1.25, L"-1.3"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.pattern, c.v), c.expected) << c.pattern;
}

TEST(Numbers, DatesAndZeroPaddedNumbers) {
  EXPECT_EQ(Format(L"[%2.2d] %3.3d %1.1d", {7, 51, 1000}), L"[07] 051 1000");
  TDate today = Date();
  EXPECT_GE(today.Year, 2020);
#ifndef _WIN32
  EXPECT_EQ(DateToStr({2026, 3, 9}), L"2026/03/09");
#endif
}

TEST(Numbers, StrToIntAcceptsDecimalAndHex) {
  EXPECT_EQ(StrToInt(L" -42 "), -42);
  EXPECT_EQ(StrToInt(L"$FF"), 255);
  EXPECT_EQ(StrToIntDef(L"8880", 0), 8880);
  EXPECT_EQ(StrToIntDef(L"12a", -99), -99);
  EXPECT_EQ(StrToIntDef(L"", -99), -99);
  EXPECT_THROW(StrToInt(L"x"), EConvertError);
  EXPECT_EQ(IntToHex(0x2A, 4), L"002A");
}

TEST(StringList, SortedUniqueAndMoves) {
  TStringList l;
  l.Sorted = true;
  l.Duplicates = false;
  for (const wchar_t* s : {L"b.mp3", L"A.mp3", L"c.mp3", L"a.MP3"}) l.Add(s);
  ASSERT_EQ(l.Count(), 3);
  EXPECT_EQ(l[0], L"A.mp3");
  EXPECT_EQ(l.IndexOf(L"C.MP3"), 2);
  TStringList m;
  m.SetText(L"one\r\ntwo\nthree\rfour");
  ASSERT_EQ(m.Count(), 4);
  m.Move(0, 3);
  m.Exchange(0, 1);
  EXPECT_EQ(m.Text(), L"three\r\ntwo\r\nfour\r\none\r\n");
  EXPECT_THROW(m.Delete(4), EListError);
}

TEST(TextFiles, WriteCrLfAndReadAnyLineEnd) {
  std::string dir = ::testing::TempDir();
  std::wstring name = Utf8ToWide(dir) + L"vcl_text_test.m3u";
  WriteTextFileLines(name, {"C:\\" + kSo + ".mp3", "", "rel.mp3"});
  std::ifstream in(WideToUtf8(name), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "C:\\" + kSo + ".mp3\r\n\r\nrel.mp3\r\n");
  {
    std::ofstream out(WideToUtf8(name), std::ios::binary);
    out << "a\nb\r\nc\rd";
  }
  EXPECT_EQ(ReadTextFileLines(name), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(FileSizeByName(name), 8);
  EXPECT_TRUE(RemoveFile(name));
  EXPECT_FALSE(FileExists(name));
  EXPECT_THROW(ReadTextFileLines(name), EInOutError);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Files in the folder whose names begin with the stem, or with "~" and the
// stem: a temporary left behind would be one more.
int CountStarting(const std::string& dir, const std::string& stem) {
  int n = 0;
  std::string cmd = "ls -a '" + dir + "' | grep -c '^~\\?" + stem + "'";
  if (FILE* p = popen(cmd.c_str(), "r")) {
    if (std::fscanf(p, "%d", &n) != 1) n = -1;
    pclose(p);
  }
  return n;
}

// A disk with room for 4 KiB of any one file: what does not fit is never
// taken for written, and the old file stays as it was.
TEST(WrittenFiles, AWriteThatDoesNotFitKeepsTheOldFileAndSaysSo) {
  const std::string dir = ::testing::TempDir() + "vcl_full_disk/";
  std::remove((dir + "list.m3u").c_str());
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  const std::wstring name = Utf8ToWide(dir + "list.m3u");
  const std::string old = "C:\\old.mp3\r\n";
  const std::string fits(4000, 'a'), tooBig(5000, 'b');
  std::vector<std::string> bigLines(100, std::string(60, 'c'));

  struct Case {
    const char* what;
    std::function<bool()> write;
    bool ok;
  } cases[] = {
      {"a whole file that fits", [&] { return WriteFileReplacing(name, fits); }, true},
      {"one byte over", [&] { return WriteFileReplacing(name, fits + std::string(97, 'x')); }, false},
      {"far over", [&] { return WriteFileReplacing(name, tooBig); }, false},
      {"text lines over",
       [&] {
         try {
           WriteTextFileLines(name, bigLines);
           return true;
         } catch (const EInOutError&) {
           return false;
         }
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteFileReplacing(name, old));
    bool written;
    {
      hosttools::FileSizeLimit disk(4096);
      ASSERT_TRUE(disk.Set());
      written = c.write();
    }
    EXPECT_EQ(written, c.ok);
    EXPECT_EQ(Slurp(dir + "list.m3u"), c.ok ? fits : old);
    EXPECT_EQ(CountStarting(dir, "list.m3u"), 1) << "no temporary is left";
  }
}

// The one temporary name of a target: "~" and its name, ".tmp", in its
// folder; a double-byte character whose trail byte is a backslash is never
// taken for a separator.
TEST(WrittenFiles, ATargetsTemporaryIsNamedAfterIt) {
  const struct {
    unsigned cp;
    std::string path, temp;
  } cases[] = {
      {932, "C:\\" + kHyou + "\\" + kSo + ".dvf", "C:\\" + kHyou + "\\~" + kSo + ".dvf.tmp"},
      {932, "C:\\music\\" + kSo, "C:\\music\\~" + kSo + ".tmp"},
      {932, "D:list.m3u", "D:~list.m3u.tmp"},
      {1252, "/tmp/a b/list.m3u", "/tmp/a b/~list.m3u.tmp"},
      {1252, "list.m3u", "~list.m3u.tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(TemporaryFileFor(c.path, c.cp), c.temp);
  }
  EXPECT_EQ(TemporaryFileFor(std::wstring(L"C:\\表\\ソ.mp3")), L"C:\\表\\~ソ.mp3.tmp");
  EXPECT_EQ(TemporaryFileFor(std::wstring(L"/tmp/x/list.m3u")), L"/tmp/x/~list.m3u.tmp");
}

// A read-only target is refused before anything is written, even by a
// program that may write it (these tests run as root): its bytes and mode
// stay and no temporary is made. The temporary that a write killed
// half-way left is taken over by the next write of that target; other
// files stay.
TEST(WrittenFiles, AReadOnlyTargetStaysAndALeftoverTemporaryGoes) {
  const std::string dir = ::testing::TempDir() + "vcl_read_only/";
  ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
  const std::string list = dir + "list.m3u", temp = dir + "~list.m3u.tmp";
  const std::wstring name = Utf8ToWide(list);
  const std::string old = "C:\\old.mp3\r\n";
  ASSERT_TRUE(WriteFileReplacing(name, old));
  ASSERT_EQ(chmod(list.c_str(), 0444), 0);
  EXPECT_TRUE(IsReadOnlyFile(name));
  EXPECT_TRUE(IsReadOnlyFile(list));
  EXPECT_FALSE(WriteFileReplacing(name, "C:\\new.mp3\r\n"));
  EXPECT_THROW(WriteTextFileLines(name, {"C:\\new.mp3"}), EInOutError);
  EXPECT_EQ(Slurp(list), old);
  struct stat st {};
  ASSERT_EQ(stat(list.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(CountStarting(dir, "list.m3u"), 1) << "no temporary made";

  ASSERT_EQ(chmod(list.c_str(), 0644), 0);
  EXPECT_FALSE(IsReadOnlyFile(name));
  EXPECT_FALSE(IsReadOnlyFile(Utf8ToWide(dir + "missing.m3u")));
  {
    std::ofstream(temp, std::ios::binary) << std::string(5000, 'k');  // a write killed half-way
    std::ofstream(dir + "~list.m3u", std::ios::binary) << "the user's own";
    std::ofstream(dir + "list.m3u.tmp", std::ios::binary) << "the user's own";
  }
  EXPECT_TRUE(WriteFileReplacing(name, "C:\\new.mp3\r\n"));
  EXPECT_EQ(Slurp(list), "C:\\new.mp3\r\n");
  EXPECT_EQ(CountStarting(dir, "list.m3u"), 3) << "the leftover went, the others stayed";
  EXPECT_NE(stat(temp.c_str(), &st), 0) << "the leftover is gone";
  EXPECT_EQ(Slurp(dir + "~list.m3u"), "the user's own");
  EXPECT_EQ(Slurp(dir + "list.m3u.tmp"), "the user's own");
}

// The stream's own close answers for the flush it makes on some run-times
// only: the helper asks the flush first, and reports a stream that failed
// earlier even when its flush and close succeed.
TEST(WrittenFiles, CloseWrittenFileReportsEveryFailure) {
  const std::string path = ::testing::TempDir() + "vcl_close_written.bin";
  EXPECT_FALSE(CloseWrittenFile(nullptr));
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite("whole", 1, 5, f), 5u);
    EXPECT_TRUE(CloseWrittenFile(f));
    EXPECT_EQ(Slurp(path), "whole");
  }
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string big(8192, 'z');
    hosttools::FileSizeLimit disk(1024);
    ASSERT_TRUE(disk.Set());
    std::fwrite(big.data(), 1, big.size(), f);
    EXPECT_FALSE(CloseWrittenFile(f));
  }
  {
    std::FILE* f = std::fopen(path.c_str(), "rb");  // a write to a read-only stream sets its error
    ASSERT_NE(f, nullptr);
    std::fputc('x', f);
    EXPECT_FALSE(CloseWrittenFile(f));
  }
  std::remove(path.c_str());
}

TEST(Text, Utf8RoundTrip) {
  std::wstring w = L"ﾌｧｲﾙ 변경 \U0001F600";
  EXPECT_EQ(Utf8ToWide(WideToUtf8(w)), w);
  EXPECT_EQ(Utf8ToWide("\xE3\x81"), L"?");  // cut short
}

}  // namespace
