// The transfer list's rows, texts and sums, M3U play lists read and
// written, and adds with their batches, progress, cancel and late details,
// against a list and PC files in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include "player/PlayList.h"
#include "transfer/M3uFiles.h"
#include "transfer/tests/ListInMemory.h"
#include "transfer/SliceSize.h"
#include "transfer/TransferAdd.h"
#include "transfer/TransferList.h"

namespace dovrel {
namespace {

using Paths = std::vector<std::wstring>;

// The list's rows and labels, and PC files with their sizes and MPEG details.
class FakeTransList : public TransListView, public TransFiles {
 public:
  std::vector<std::wstring> rows;
  uint64_t needed = 0;
  std::wstring countText;
  int columnWidth = -1;
  struct File {
    int64_t size;
    std::string text;
    std::wstring info;
  };
  std::map<std::wstring, File> files;
  std::vector<std::wstring> cdTracks;

  void Put(const std::wstring& path, int64_t size, const std::wstring& info = L"") { files[path] = {size, "", info}; }
  void PutText(const std::wstring& path, const std::string& text) {
    files[path] = {int64_t(text.size()), text, L""};
  }

  int TransRowCount() override { return int(rows.size()); }
  std::wstring TransRowCaption(int row) override { return rows.at(size_t(row)); }
  void AppendTransRow(const std::wstring& caption) override { rows.push_back(caption); }
  void SetTransRowCaption(int row, const std::wstring& caption) override { rows.at(size_t(row)) = caption; }
  int TransTextWidth(const std::wstring& text) override { return int(text.size()) * 7 + 7; }
  void SetTransNeeded(uint64_t bytes) override { needed = bytes; }
  void SetTransCountText(const std::wstring& text) override { countText = text; }
  void SetTransColumnWidth(int width) override { columnWidth = width; }

  int fileChecks = 0;
  bool IsFile(const std::wstring& p) override {
    ++fileChecks;
    return files.count(p) > 0;
  }
  bool Has(const std::wstring& p) const { return files.count(p) > 0; }
  int64_t FileSize(const std::wstring& p) override { return Has(p) ? files[p].size : -1; }
  bool IsCdTrack(const std::wstring& p) override {
    return std::find(cdTracks.begin(), cdTracks.end(), p) != cdTracks.end();
  }
  std::wstring MpegInfo(const std::wstring& p) override { return Has(p) ? files[p].info : L""; }
  // List files are read as the explorer reads them, with these bounds.
  size_t keepBytes = kListHeadBytes;
  uint64_t readBytes = kListReadBytes;
  bool ReadListText(const std::wstring& p, std::string& bytes, bool& cut) override {
    return Has(p) && ReadListInMemory(files[p].text, bytes, cut, keepBytes, readBytes);
  }
  // Code page 932 as far as these tests need it: 表 is 0x95 0x5C, ア 0x83 0x41.
  std::wstring FromAnsi(const std::string& t) override {
    std::wstring w;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t.compare(i, 2, "\x95\x5C") == 0) {
        w += L'表', ++i;
      } else if (t.compare(i, 2, "\x83\x41") == 0) {
        w += L'ア', ++i;
      } else {
        w += wchar_t(static_cast<unsigned char>(t[i]));
      }
    }
    return w;
  }
  std::string ToAnsi(const std::wstring& w) override {
    std::string t;
    for (wchar_t c : w) t += c == L'表' ? "\x95\x5C" : c == L'ア' ? "\x83\x41" : std::string(1, char(c));
    return t;
  }

  TransferList list{*this, *this};
};

// `back` made over the files of `from`, with the play list `bytes` saved at
// `m3u` and imported.
template <class List>
void ImportInto(List& back, const FakeTransList& from, const std::wstring& m3u, const std::string& bytes) {
  back.files = from.files;
  back.PutText(m3u, bytes);
  back.list.AddNow({m3u});
}

TEST(TransferList, CaptionsParse) {
  const struct {
    const wchar_t* caption;
    const wchar_t *path, *name, *info;
    uint32_t size;
  } cases[] = {
      {L"C:\\a\\song.mp3[4012345]128Kbps, Joint Stereo", L"C:\\a\\song.mp3", L"song.mp3", L"128Kbps, Joint Stereo",
       4012345},
      {L"C:\\x[1]\\a.wav[100]", L"C:\\x[1]\\a.wav", L"a.wav", L"", 100},
      {L"C:\\e.txt[0]", L"C:\\e.txt", L"e.txt", L"", 0},
      {L"D:\\音楽\\表示.mp3[7]VBR, Mono", L"D:\\音楽\\表示.mp3", L"表示.mp3", L"VBR, Mono", 7},
      {L"C:\\big.bin[4294967295]", L"C:\\big.bin", L"big.bin", L"", 4294967295u},
      {L"C:\\huge.bin[99999999999]", L"C:\\huge.bin", L"huge.bin", L"", 4294967295u},
      {L"abc", L"", L"None", L"", 0},
      {L"", L"", L"None", L"", 0},
      {L"C:\\no brackets", L"C:\\no brackets", L"no brackets", L"", 0},
      {L"C:\\only]", L"C:\\only]", L"only]", L"", 0},
  };
  for (const auto& c : cases) {
    const TransItem item = ParseTransItem(c.caption);
    EXPECT_EQ(item.Path, c.path) << c.caption;
    EXPECT_EQ(item.Name, c.name) << c.caption;
    EXPECT_EQ(item.Info, c.info) << c.caption;
    EXPECT_EQ(item.Size, c.size) << c.caption;
  }
  // A caption made for a row parses back to what made it.
  const TransItem back = ParseTransItem(TransCaption(L"C:\\[x]\\b[2].mp3", 5000000000ull, L"VBR, Stereo"));
  EXPECT_EQ(back.Path, L"C:\\[x]\\b[2].mp3");
  EXPECT_EQ(back.Size, 4294967295u);
  EXPECT_EQ(back.Info, L"VBR, Stereo");
}

TEST(TransferList, DisplayTexts) {
  const NumberStyle comma{L',', L'.'}, dot{L'.', L','};
  const struct {
    const wchar_t* caption;
    NumberStyle style;
    const wchar_t* text;
  } cases[] = {
      {L"C:\\a\\song.mp3[4012345]128Kbps, Joint Stereo", comma, L">song.mp3  [4,012,345Bytes, 128Kbps, Joint Stereo]"},
      {L"C:\\empty.txt[0]", comma, L">empty.txt  [0Byte]"},
      {L"C:\\b.wav[999]", comma, L">b.wav  [999Bytes]"},
      {L"C:\\c.mp3[1000]VBR, Mono", comma, L">c.mp3  [1,000Bytes, VBR, Mono]"},
      {L"C:\\d.bin[4294967295]", dot, L">d.bin  [4.294.967.295Bytes]"},
      {L"ab", comma, L">None  [0Byte]"},
  };
  for (const auto& c : cases) EXPECT_EQ(TransDisplayText(ParseTransItem(c.caption), c.style), c.text) << c.caption;

  EXPECT_EQ(MpegInfoText(128, 1), L"128Kbps, Joint Stereo");
  EXPECT_EQ(MpegInfoText(0, 3), L"VBR, Mono");
  EXPECT_EQ(MpegInfoText(320, 0), L"320Kbps, Stereo");
  EXPECT_EQ(MpegInfoText(64, 2), L"64Kbps, Dual Channel");
  EXPECT_EQ(TransCountText(0), L"0 ﾌｧｲﾙ");
}

TEST(TransferList, RefreshSizeCountsWholeClusters) {
  FakeTransList t;
  t.rows = {L"C:\\one.bin[1]", L"C:\\full.bin[32768]"};
  t.list.RefreshSize(32768, {});
  EXPECT_EQ(t.needed, 65536u);
  EXPECT_EQ(t.countText, L"2 ﾌｧｲﾙ");
  t.list.RefreshSize(0, {});  // no device
  EXPECT_EQ(t.needed, 32769u);
  // The column is as wide as the widest drawn text.
  const int wide = t.TransTextWidth(L">full.bin  [32,768Bytes]");
  EXPECT_EQ(t.columnWidth, wide);
  EXPECT_EQ(t.list.TransColumnWidth, wide);

  // Rows near 4 GiB do not wrap the sum.
  t.rows = {L"C:\\a[4294967295]", L"C:\\b[4294967295]"};
  t.list.RefreshSize(512, {});
  EXPECT_EQ(t.needed, 2 * 4294967296ull);
  t.rows.clear();
  t.list.RefreshSize(512, {});
  EXPECT_EQ(t.needed, 0u);
  EXPECT_EQ(t.countText, L"0 ﾌｧｲﾙ");
  EXPECT_EQ(t.columnWidth, 0);
}

TEST(TransferList, AddingSkipsDuplicatesUnreadableFilesAndCdTracks) {
  FakeTransList t;
  t.Put(L"C:\\a\\song.mp3", 4012345, L"128Kbps, Joint Stereo");
  t.Put(L"D:\\b\\SONG.MP3", 10);
  t.Put(L"E:\\Track01.cda", 44);
  t.cdTracks.push_back(L"E:\\Track01.cda");
  t.Put(L"C:\\a\\notes.txt", 0);
  t.list.AddNow({L"C:\\a\\song.mp3"});
  // In one add and in the next: the first of a name is the one kept.
  t.list.AddNow({L"D:\\b\\SONG.MP3", L"E:\\Track01.cda", L"C:\\gone.mp3", L"C:\\a\\notes.txt", L"C:\\A\\NOTES.TXT"});
  EXPECT_EQ(t.rows, (Paths{L"C:\\a\\song.mp3[4012345]128Kbps, Joint Stereo", L"C:\\a\\notes.txt[0]"}));
  EXPECT_TRUE(t.list.FindSameName(L"Notes.TXT"));
  EXPECT_FALSE(t.list.FindSameName(L"notes"));
}

TEST(TransferList, PlayListsAreReadLikeThePlayerReadsThem) {
  const struct {
    const char* name;
    std::string text;
    Paths expected;
  } cases[] = {
      {"relative, absolute, rooted and UNC, CR LF",
       "song.mp3\r\nC:\\a.mp3\r\n\\top\\c.wav\r\n\\\\srv\\share\\d.mp3\r\n",
       {L"D:\\lists\\song.mp3", L"C:\\a.mp3", L"D:\\top\\c.wav", L"\\\\srv\\share\\d.mp3"}},
      {"extended M3U with LF only", "#EXTM3U\n#EXTINF:12,x\nsub\\b.mp3\n\n", {L"D:\\lists\\sub\\b.mp3"}},
      {"missing and nested entries", "gone.mp3\nother.m3u\nsong.mp3\n", {L"D:\\lists\\song.mp3"}},
      {"a name whose trail byte is a backslash", "\x95\x5C.mp3\r\n", {L"D:\\lists\\表.mp3"}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    FakeTransList t;
    for (const wchar_t* p : {L"D:\\lists\\song.mp3", L"C:\\a.mp3", L"D:\\top\\c.wav", L"\\\\srv\\share\\d.mp3",
                             L"D:\\lists\\sub\\b.mp3", L"D:\\lists\\表.mp3"})
      t.Put(p, 100);
    t.PutText(L"D:\\lists\\other.m3u", "song.mp3\r\n");
    t.PutText(L"D:\\lists\\mix.m3u", c.text);
    EXPECT_EQ(t.list.AddNow({L"D:\\lists\\mix.m3u"}).playLists, Paths{L"D:\\lists\\mix.m3u"}) << c.name;
    EXPECT_EQ(t.list.Paths(), c.expected) << c.name;
  }
  // A play list that is not there adds nothing, and names nothing.
  FakeTransList none;
  EXPECT_TRUE(none.list.AddNow({L"D:\\nowhere.m3u", L""}).playLists.empty());
  EXPECT_TRUE(none.rows.empty());
}

// The same files as the player sees them: every file an MP3 file.
struct BothReaders : FakeTransList, PlayerHost {
  bool IsFile(const std::wstring& p) override { return FakeTransList::IsFile(p); }
  bool ReadListText(const std::wstring& p, std::string& bytes, bool& cut) override {
    return FakeTransList::ReadListText(p, bytes, cut);
  }
  std::wstring FromAnsi(const std::string& t) override { return FakeTransList::FromAnsi(t); }
  bool IsMpegFile(const std::wstring& p) override { return Has(p) && !IsM3UPath(p); }
  bool IsWaveFile(const std::wstring&) override { return false; }
  void ClearFileSources() override {}
  void UseMpegSource(const std::wstring&) override {}
  void UseWaveSource(const std::wstring&) override {}
  void UseNoSource() override {}
  void ResetPlayPositions() override {}
  void ShowTrackInfo() override {}
  bool OutputPlaying() override { return false; }
  std::wstring TitleText() override { return L""; }
  void SetTitleText(const std::wstring&) override {}
  void CheckLater() override {}
  std::vector<int> playerCuts;
  void PlayListCut(int limit) override { playerCuts.push_back(limit); }
};

// A text in UTF-16, little- or big-endian, with its mark unless told.
std::string Utf16(const std::wstring& text, bool bigEndian, bool mark = true) {
  std::string bytes;
  auto unit = [&](uint32_t u) {
    const char high = char(u >> 8), low = char(u & 0xFF);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  };
  if (mark) unit(0xFEFF);
  for (wchar_t c : text) {
    const uint32_t v = uint32_t(c);
    if (v >= 0x10000) {
      unit(0xD800 + ((v - 0x10000) >> 10));
      unit(0xDC00 + ((v - 0x10000) & 0x3FF));
    } else {
      unit(v);
    }
  }
  return bytes;
}

// What a play list gives is the same in the transfer list and in the
// player: comment lines never count against the limit and are skipped
// whatever their length, a list saved with the UTF-8 mark keeps its first
// entry, one saved in UTF-16 (as its mark says) gives the names an ANSI
// list gives, and a list whose lines that may be entries do not fit in
// 8 MB says that the rest was left out. A list cut short does not name the
// save dialog.
TEST(TransferList, PlayListsGiveTheSameEntriesInTheListAndThePlayer) {
  const std::string longLine(kListHeadBytes + (1 << 20), 'x');
  const std::string longComment = "#" + longLine.substr(1);
  auto songs = [](int from, int to, bool extinf) {
    std::string text = extinf ? "#EXTM3U\r\n" : "";
    for (int i = from; i < to; ++i)
      text += (extinf ? "#EXTINF:215,Artist - Title " + std::to_string(i) + "\r\n" : "") + "s" + std::to_string(i) +
              ".mp3\r\n";
    return text;
  };
  auto wide = [](const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); };
  auto names = [](int from, int to) {
    Paths paths;
    for (int i = from; i < to; ++i) paths.push_back(L"D:\\m\\s" + std::to_wstring(i) + L".mp3");
    return paths;
  };
  // Lines that are held to the last byte of the head (each with a line
  // end of one byte), and one byte more.
  std::string fits = songs(0, 1, false) + "s1.mp3";
  fits += std::string(kListHeadBytes - fits.size(), 'x') + "\r\n";
  std::string over = fits;
  over.insert(over.size() - 2, "x");
  const std::wstring named = L"#EXTM3U\r\n#EXTINF:1,曲\r\n曲.mp3\r\n\r\ns1.mp3\n\U0001D11E.mp3\rC:\\a\\表.mp3";
  const Paths namedPaths = {L"D:\\m\\曲.mp3", L"D:\\m\\s1.mp3", L"D:\\m\\\U0001D11E.mp3", L"C:\\a\\表.mp3"};
  const struct {
    const char* name;
    std::string text;
    Paths entries;
    bool cut;
  } cases[] = {
      {"6,000 songs, each after its #EXTINF line", songs(0, 6000, true), names(0, 6000), false},
      {"the limit of songs with #EXTINF lines", songs(0, kPlayListEntryLimit, true), names(0, kPlayListEntryLimit),
       false},
      {"one song past the limit", songs(0, kPlayListEntryLimit + 1, true), names(0, kPlayListEntryLimit), true},
      {"nothing but comments and a nested list past the limit",
       songs(0, kPlayListEntryLimit, false) + "#end\r\nother.m3u\r\n", names(0, kPlayListEntryLimit), false},
      {"the UTF-8 mark", "\xEF\xBB\xBFs0.mp3\r\ns1.mp3\r\n", names(0, 2), false},
      {"the UTF-8 mark and a name in UTF-8", "\xEF\xBB\xBF#EXTM3U\n\xE6\x9B\xB2.mp3\ns1.mp3", {L"D:\\m\\曲.mp3", L"D:\\m\\s1.mp3"},
       false},
      // An overlong form of "." is no dot: the name has no extension.
      {"a malformed UTF-8 name", "\xEF\xBB\xBFs0\xC0\xAEmp3\r\ns1.mp3\r\n", names(1, 2), false},
      // A line that holds a NUL names no file: opened, it would name what
      // comes before the NUL.
      {"a line with a NUL", std::string("other.m3u") + '\0' + ".mp3\r\ns0.mp3\r\n", names(0, 1), false},
      {"one line longer than the head", longLine, {}, true},
      {"a comment longer than the head before songs", longComment + "\r\n" + songs(0, 3, false), names(0, 3), false},
      {"songs before a comment that runs past the head", songs(0, 2, true) + longComment, names(0, 2), false},
      {"songs before a line that runs past the head", songs(0, 2, true) + longLine + "\r\n" + songs(2, 3, false),
       names(0, 2), true},
      {"lines that just fit the head", fits, names(0, 1), false},
      {"lines a byte longer than the head", over, names(0, 1), true},
      {"UTF-16, little-endian", Utf16(named, false), namedPaths, false},
      {"UTF-16, big-endian", Utf16(named, true), namedPaths, false},
      {"UTF-16 with a comment longer than the head",
       Utf16(wide(longComment + "\r\n" + songs(0, 3, true)), false), names(0, 3), false},
      {"UTF-16 with a line longer than the head", Utf16(wide(songs(0, 2, false) + longLine), true), names(0, 2), true},
      {"UTF-16 past the limit", Utf16(wide(songs(0, kPlayListEntryLimit + 1, true)), false),
       names(0, kPlayListEntryLimit), true},
      // A lone surrogate reads as U+FFFD, as a malformed UTF-8 byte does,
      // and a NUL ends no name.
      {"UTF-16 with a lone surrogate and a NUL",
       Utf16(std::wstring(L"s0") + wchar_t(0xD800) + L".mp3\r\ns1.mp3\r\n", false) +
           Utf16(std::wstring(L"\0.mp3\r\ns2.mp3", 13), false, false),
       {L"D:\\m\\s0\uFFFD.mp3", L"D:\\m\\s1.mp3", L"D:\\m\\s2.mp3"}, false},
      {"UTF-16 without its mark: no names", Utf16(L"s0.mp3\r\ns1.mp3\r\n", false, false), {}, false},
  };
  BothReaders t;
  for (int i = 0; i <= kPlayListEntryLimit; ++i) t.Put(L"D:\\m\\s" + std::to_wstring(i) + L".mp3", 10);
  for (const std::wstring& p : namedPaths) t.Put(p, 10);
  t.Put(L"D:\\m\\s0\uFFFD.mp3", 10);
  t.PutText(L"D:\\m\\other.m3u", "s0.mp3\r\n");
  for (const auto& c : cases) {
    t.rows.clear();
    t.list.Cleared();
    t.playerCuts.clear();
    t.PutText(L"D:\\m\\list.m3u", c.text);
    const TransAddNews news = t.list.AddNow({L"D:\\m\\list.m3u"});
    EXPECT_EQ(t.list.Paths(), c.entries) << c.name;
    EXPECT_EQ(news.cuts, c.cut ? std::vector<int>{kPlayListEntryLimit} : std::vector<int>{}) << c.name;
    EXPECT_EQ(news.playLists, c.cut ? Paths{} : Paths{L"D:\\m\\list.m3u"}) << c.name;

    PlayList player(t);
    EXPECT_EQ(player.Add(L"D:\\m\\list.m3u"), !c.entries.empty()) << c.name;
    EXPECT_EQ(player.Entries, c.entries) << c.name;
    EXPECT_EQ(t.playerCuts, c.cut ? std::vector<int>{kPlayListEntryLimit} : std::vector<int>{}) << c.name;
  }
}

// A list file read as both readers read it, in pieces: comments skipped
// however long, so that the lines past them come even when little is held;
// a line or a surrogate pair across two pieces; the bounds of what is held
// and what is read.
TEST(M3U, ListLinesAreReadInPieces) {
  const std::string piece(64 << 10, '#');  // a comment as long as a piece
  const struct {
    const char* name;
    std::string file;
    size_t keep;
    uint64_t read;
    std::string text;
    bool cut;
  } cases[] = {
      {"lines of every end, empty ones and comments", "a\r\n\r\n#c\rb\n\nc", 100, 100, "a\nb\nc\n", false},
      {"a comment of 9 MB before two lines, 20 bytes held", "#" + std::string(9 << 20, 'x') + "\r\na.mp3\r\nb.mp3",
       20, kListReadBytes, "a.mp3\nb.mp3\n", false},
      {"a line across two pieces", piece.substr(3) + "\nab" + "cd\n", 100, kListReadBytes, "abcd\n", false},
      {"held to the byte", "abc\r\n#x\r\nd\r\n", 6, 100, "abc\nd\n", false},
      {"a line that does not fit", "abc\r\nde\r\n#x\r\n", 6, 100, "abc\n", true},
      {"comments past what is held", "abc\r\n#" + std::string(100, 'x'), 4, 1000, "abc\n", false},
      {"read no further than the bound: a line cut there", "a\r\nbc\r\nd", 100, 5, "a\n", true},
      {"a comment cut at the bound", "a\r\n#cd\r\n", 100, 5, "a\n", true},
      {"a file as long as the bound", "a\r\nb", 100, 4, "a\nb\n", false},
      {"the UTF-8 mark stays", "\xEF\xBB\xBF#x\na", 100, 100, "\xEF\xBB\xBF" "a\n", false},
      {"UTF-16 becomes UTF-8", Utf16(L"#曲\r\n曲\r\n\U0001D11E", false), 100, 100,
       "\xEF\xBB\xBF\xE6\x9B\xB2\n\xF0\x9D\x84\x9E\n", false},
      // The comment and the line end fill the piece up to the pair's
      // second unit.
      {"a surrogate pair across two pieces", Utf16(L"#", true) + piece.substr(8) + Utf16(L"\n\U0001D11E\n", true, false),
       100, kListReadBytes, "\xEF\xBB\xBF\xF0\x9D\x84\x9E\n", false},
      {"a UTF-16 line that does not fit", Utf16(L"ab\r\n曲\r\n", false), 6, 100, "\xEF\xBB\xBF" "ab\n", true},
      {"an odd last byte", Utf16(L"ab", false) + "c", 100, 100, "\xEF\xBB\xBF" "ab\n", false},
      // Nothing of the line stays, not even what follows the character
      // that did not fit.
      {"a lone surrogate that does not fit", Utf16(std::wstring(L"abc") + wchar_t(0xD800) + L"x", false), 8, 100,
       "\xEF\xBB\xBF", true},
      // With the comment left out, a list in the ANSI code page would seem
      // to begin with the UTF-8 mark.
      {"a first line that begins as the mark does", "#c\r\n\xEF\xBB\xBF" "a\r\n", 100, 100,
       "\n\xEF\xBB\xBF" "a\n", false},
      {"empty", "", 100, 100, "", false},
  };
  for (const auto& c : cases) {
    size_t at = 0;
    int reads = 0;
    std::string text = "old";
    bool cut = !c.cut;
    ASSERT_TRUE(ReadListLines(
        c.file.size(),
        [&](char* to, size_t count) {
          ++reads;
          at += count;
          return count <= (64u << 10) && c.file.copy(to, count, at - count) == count;
        },
        text, cut, c.keep, c.read))
        << c.name;
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(cut, c.cut) << c.name;
  }
  // A failed read gives nothing.
  std::string text;
  bool cut = true;
  EXPECT_FALSE(ReadListLines(10, [](char*, size_t) { return false; }, text, cut));
  EXPECT_TRUE(text.empty());
}

TEST(TransferList, SavedPlayListReadsBackToTheSameRows) {
  FakeTransList t;
  const Paths paths = {L"C:\\表\\a.mp3", L"D:\\x[1]\\ア.wav", L"C:\\c.txt"};
  for (const auto& p : paths) t.Put(p, 10);
  t.list.AddNow(paths);
  const std::string bytes = t.list.M3UBytes();
  // Full paths in code page 932, CR LF after each, nothing else.
  EXPECT_EQ(bytes, "C:\\\x95\x5C\\a.mp3\r\nD:\\x[1]\\\x83\x41.wav\r\nC:\\c.txt\r\n");
  FakeTransList back;
  ImportInto(back, t, L"E:\\saved.m3u", bytes);
  EXPECT_EQ(back.rows, t.rows);
  EXPECT_EQ(M3UText({}), "");
}

// A long play list: duplicates found in a set without touching the file
// system again, and only the first entries up to the limit read, with one box.
TEST(TransferList, LongPlayListsAreBoundedAndEachEntryCheckedOnce) {
  FakeTransList t;
  std::string text;
  for (int i = 0; i < 50; ++i) {
    const std::wstring name = L"s" + std::to_wstring(i) + L".mp3";
    t.Put(L"D:\\m\\" + name, 10);
    text += "s" + std::to_string(i) + ".mp3\r\n";
  }
  for (int round = 0; round < 3; ++round) text += "S7.MP3\r\nother\\s7.mp3\r\n";  // duplicates by name
  t.Put(L"D:\\m\\other\\s7.mp3", 10);
  t.PutText(L"D:\\m\\long.m3u", text);
  t.fileChecks = 0;
  EXPECT_TRUE(t.list.AddNow({L"D:\\m\\long.m3u"}, 1000).cuts.empty());
  EXPECT_EQ(t.rows.size(), 50u);
  EXPECT_EQ(t.fileChecks, 1 + 50) << "the play list once, each new name once";

  // Past the limit: the first entries (empty lines do not count), one box.
  FakeTransList c;
  std::string many;
  for (int i = 0; i < 30; ++i) {
    c.Put(L"D:\\m\\f" + std::to_wstring(i) + L".wav", 1);
    many += "f" + std::to_string(i) + ".wav\n\n";
  }
  c.PutText(L"D:\\m\\many.m3u", many);
  c.Put(L"C:\\first.wav", 1);
  c.list.AddNow({L"C:\\first.wav"});
  EXPECT_EQ(c.list.AddNow({L"D:\\m\\many.m3u"}, 20).cuts, std::vector<int>{20});
  EXPECT_EQ(c.rows.size(), 21u);
  EXPECT_EQ(ParseTransItem(c.rows.back()).Path, L"D:\\m\\f19.wav");
  EXPECT_EQ(kPlayListEntryLimit, 10000);
}

// A name the code page cannot spell is saved by its short path, and read
// back to its long name, so the round trip gives the same rows.
TEST(TransferList, UnspellableNamesGoByTheirShortPath) {
  struct ShortNames : FakeTransList {
    std::string ToAnsi(const std::wstring& w) override {
      if (w == L"C:\\t\\café.mp3") return "C:\\t\\CAF~1.MP3";
      if (w == L"C:\\t\\한.mp3") return "";  // not even a short path
      return FakeTransList::ToAnsi(w);
    }
    std::wstring LongPath(const std::wstring& p) override {
      return p == L"C:\\t\\CAF~1.MP3" ? L"C:\\t\\café.mp3" : p;
    }
  } t;
  for (const wchar_t* p : {L"C:\\t\\café.mp3", L"C:\\t\\cafe.mp3", L"C:\\t\\한.mp3", L"C:\\t\\b.mp3"}) t.Put(p, 5);
  t.Put(L"C:\\t\\CAF~1.MP3", 5);  // the file system answers to the short name too
  t.list.AddNow({L"C:\\t\\café.mp3", L"C:\\t\\한.mp3", L"C:\\t\\b.mp3"});
  const std::string bytes = t.list.M3UBytes();
  EXPECT_EQ(bytes, "C:\\t\\CAF~1.MP3\r\nC:\\t\\b.mp3\r\n");
  ShortNames back;
  ImportInto(back, t, L"C:\\t\\list.m3u", bytes);
  EXPECT_EQ(back.list.Paths(), (Paths{L"C:\\t\\café.mp3", L"C:\\t\\b.mp3"}));
}

// ---- adds ----------------------------------------------------------------------------------

// `count` files D:\m\t<i>, every third a WAV file, the rest MP3 files with
// details, and the play list all.m3u naming them.
void PutAlbum(FakeTransList& t, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const bool wav = i % 3 == 0;
    t.Put(L"D:\\m\\t" + std::to_wstring(i) + (wav ? L".wav" : L".mp3"), 1000 + i,
          wav ? L"" : std::to_wstring(32 + i % 7) + L"Kbps, Stereo");
    text += "t" + std::to_string(i) + (wav ? ".wav" : ".mp3") + "\r\n";
  }
  t.PutText(L"D:\\m\\all.m3u", text);
}

std::vector<TransAddNews> RunAdd(FakeTransList& t, const Paths& paths, const TransAddStop& stop = {}) {
  std::vector<TransAddNews> reports;
  RunTransAdd({paths, t.list.RowNames(), kPlayListEntryLimit}, t,
              [&](TransAddNews&& news) { reports.push_back(std::move(news)); }, stop);
  return reports;
}

// The rows come first, then the MP3 details, in batches: a window that
// applied each on its own would spend its time on that. The progress only
// grows, and the last report says the add is over.
TEST(TransferAdd, ReportsRowsFirstThenDetailsInBatches) {
  FakeTransList t;
  PutAlbum(t, 3000);
  const std::vector<TransAddNews> reports = RunAdd(t, {L"D:\\m\\all.m3u"});
  ASSERT_FALSE(reports.empty());
  size_t rows = 0, details = 0;
  int done = 0;
  bool named = false;
  for (size_t i = 0; i < reports.size(); ++i) {
    const TransAddNews& r = reports[i];
    if (!r.rows.empty()) {
      EXPECT_EQ(details, 0u) << "a row after a detail, report " << i;
    }
    EXPECT_LE(r.rows.size(), 500u);
    EXPECT_LE(r.details.size(), 200u);
    EXPECT_GE(r.done, done);
    EXPECT_EQ(r.total, 6000);
    EXPECT_EQ(r.finished, i + 1 == reports.size());
    rows += r.rows.size();
    details += r.details.size();
    done = r.done;
    // The play list once all its entries were looked at.
    if (!r.playLists.empty()) {
      EXPECT_EQ(r.playLists, Paths{L"D:\\m\\all.m3u"});
      EXPECT_EQ(rows, 3000u) << "the play list before its last row, report " << i;
      named = true;
    }
  }
  EXPECT_TRUE(named);
  EXPECT_EQ(rows, 3000u);
  EXPECT_EQ(details, 2000u);
  EXPECT_EQ(done, 6000);
  EXPECT_LT(reports.size(), 300u);
}

// What an add shows as it goes is what a refresh of the whole list shows.
TEST(TransferAdd, RunningFiguresAreThoseOfARefresh) {
  FakeTransList t;
  PutAlbum(t, 40);
  t.Put(L"C:\\before.bin", 70000);
  t.list.AddNow({L"C:\\before.bin"});
  t.list.RefreshSize(0, {});
  t.list.AddNow({L"D:\\m\\all.m3u"});
  const uint64_t needed = t.needed;
  const int width = t.columnWidth;
  EXPECT_EQ(t.countText, L"41 ﾌｧｲﾙ");
  t.list.RefreshSize(0, {});
  EXPECT_EQ(t.needed, needed);
  EXPECT_EQ(t.columnWidth, width);
  EXPECT_EQ(ParseTransItem(t.rows[2]).Info, L"33Kbps, Stereo");
}

// Details that come after the user moved or removed rows still land on
// their own rows; a removed row's details are dropped.
TEST(TransferAdd, DetailsFindTheirRowsAfterMovesAndRemovals) {
  FakeTransList t;
  PutAlbum(t, 30);
  t.Put(L"C:\\before.bin", 5);
  t.list.AddNow({L"C:\\before.bin"});
  std::vector<TransAddNews> reports = RunAdd(t, {L"D:\\m\\all.m3u"});
  TransAddNews rowsOnly, detailsOnly;
  for (auto& r : reports) {
    detailsOnly.details.insert(detailsOnly.details.end(), r.details.begin(), r.details.end());
    r.details.clear();
    rowsOnly.Merge(std::move(r));
  }
  t.list.BeginAdd();
  t.list.ApplyAdd(rowsOnly, 0, {});
  ASSERT_EQ(t.rows.size(), 31u);
  // The row before and t2.mp3 removed, t5 and t7 swapped, t20 moved to the top.
  t.rows.erase(t.rows.begin() + 3);
  t.rows.erase(t.rows.begin());
  std::swap(t.rows[4], t.rows[6]);
  std::rotate(t.rows.begin(), t.rows.begin() + 19, t.rows.begin() + 20);
  const Paths order = t.list.Paths();
  t.list.ApplyAdd(detailsOnly, 0, {});
  EXPECT_EQ(t.list.Paths(), order);
  for (const std::wstring& caption : t.rows) {
    const TransItem item = ParseTransItem(caption);
    EXPECT_EQ(item.Info, t.MpegInfo(item.Path)) << caption;
  }
}

// A cancelled add looks at no further file; the details of the rows the
// list shows by then are still read, those of the rows past them not. One
// that quits stops where it is. The last report says the add is over.
TEST(TransferAdd, CancelLeavesNoShownRowWithoutItsDetails) {
  struct Cancelling : FakeTransList {
    TransAddStop stop;
    int sizesLeft = 1 << 30, detailsLeft = 1 << 30;
    int shown = 0;  // the rows the list shows when the cancel comes
    bool quit = false;
    int64_t FileSize(const std::wstring& p) override {
      if (--sizesLeft == 0) stop.Cancel(shown);
      return FakeTransList::FileSize(p);
    }
    std::wstring MpegInfo(const std::wstring& p) override {
      if (--detailsLeft == 0) quit ? void(stop.quit = true) : stop.Cancel(shown);
      return FakeTransList::MpegInfo(p);
    }
  };
  // The rows of 2,000 files: t<i>, every third a WAV file, the rest MP3
  // files with details.
  const struct {
    const char* name;
    int sizes, details, shown;
    bool quit;
    size_t rows, detailRows;  // reported; details for rows 0 to detailRows - 1
    bool whole;               // every detail wanted was read
  } cases[] = {
      {"cancelled while the rows come, 120 shown", 1 + 300, 0, 120, false, 300, 120, true},
      {"cancelled before any row shows", 1 + 300, 0, 0, false, 300, 0, true},
      {"cancelled with the details, all rows shown", 0, 50, 2000, false, 2000, 2000, true},
      {"cancelled with the details, 1,000 rows shown", 0, 50, 1000, false, 2000, 1000, true},
      {"cancelled with the details, fewer rows shown than have details", 0, 900, 600, false, 2000, 1350, false},
      {"quit with the details", 0, 50, 2000, true, 2000, 75, false},
  };
  for (const auto& c : cases) {
    Cancelling t;
    PutAlbum(t, 2000);
    if (c.sizes) t.sizesLeft = c.sizes;  // the play list's own size, then the entries
    if (c.details) t.detailsLeft = c.details;
    t.shown = c.shown;
    t.quit = c.quit;
    std::vector<TransAddNews> reports = RunAdd(t, {L"D:\\m\\all.m3u"}, t.stop);
    size_t rows = 0;
    std::vector<int> detailRows;
    std::vector<std::wstring> named;
    for (const auto& r : reports) {
      rows += r.rows.size();
      for (const TransDetail& d : r.details) detailRows.push_back(d.row);
      named.insert(named.end(), r.playLists.begin(), r.playLists.end());
    }
    EXPECT_EQ(rows, c.rows) << c.name;
    // Only a list whose entries were all looked at names the save dialog.
    EXPECT_EQ(named, rows == 2000 ? Paths{L"D:\\m\\all.m3u"} : Paths{}) << c.name;
    std::vector<int> wanted;
    for (int row = 0; row < int(c.detailRows); ++row)
      if (row % 3 != 0) wanted.push_back(row);
    if (c.whole) {
      EXPECT_EQ(detailRows, wanted) << c.name;
    } else {
      // Those read before the cancel; for the quit, no more after it.
      EXPECT_EQ(detailRows, std::vector<int>(wanted.begin(), wanted.begin() + std::ptrdiff_t(c.details))) << c.name;
    }
    EXPECT_TRUE(reports.back().finished) << c.name;
    if (!c.quit) {
      EXPECT_EQ(reports.back().done, reports.back().total) << c.name;
    }
  }
}

// The add's thread and the window as the explorer runs them: news handed
// over under a lock, taken by the window in slices, and a cancel once the
// list shows so many rows and details, while the rows or the details come.
// Whenever the cancel comes, the add ends with every row the list shows
// carrying its details, and no row comes after it.
TEST(TransferAdd, ACancelledAddEndsWithEveryShownRowWhole) {
  const struct {
    int rows, details;  // shown, when the cancel comes
  } cancels[] = {{1, 0}, {500, 0}, {2000, 0}, {3000, 0}, {3000, 1}, {3000, 700}};
  for (const auto& c : cancels) {
    FakeTransList t;
    PutAlbum(t, 3000);
    TransAddStop stop;
    std::mutex lock;
    TransAddNews pending;
    std::thread add([&] {
      RunTransAdd({{L"D:\\m\\all.m3u"}, {}, kPlayListEntryLimit}, t,
                  [&](TransAddNews&& news) {
                    std::lock_guard<std::mutex> held(lock);
                    pending.Merge(std::move(news));
                  },
                  stop);
    });
    t.list.BeginAdd();
    int shown = 0, details = 0, rowsAtCancel = -1;
    bool named = false;
    for (bool finished = false; !finished;) {
      TransAddNews slice;
      {
        std::lock_guard<std::mutex> held(lock);
        if (rowsAtCancel < 0 && shown >= c.rows && details >= c.details) {
          pending.LeaveOutUnshown(shown);
          stop.Cancel(shown);
          rowsAtCancel = shown;
        } else if (rowsAtCancel >= 0) {
          pending.LeaveOutUnshown(shown);
        }
        slice = pending.TakeFront(53);
        shown += int(slice.rows.size());
        details += int(slice.details.size());
        named = named || !slice.playLists.empty();
      }
      t.list.ApplyAdd(slice, 0, {});
      finished = slice.finished;
      if (slice.Items() == 0 && !finished) std::this_thread::yield();
    }
    add.join();
    const std::string when = "cancelled at " + std::to_string(c.rows) + " rows and " + std::to_string(c.details) +
                             " details, " + std::to_string(rowsAtCancel) + " rows shown";
    if (rowsAtCancel >= 0) {
      EXPECT_EQ(int(t.rows.size()), rowsAtCancel) << "a row came after the cancel; " << when;
    }
    // The list names the save dialog only when all its rows are in.
    EXPECT_EQ(named, t.rows.size() == 3000) << when;
    for (const std::wstring& caption : t.rows) {
      const TransItem item = ParseTransItem(caption);
      EXPECT_EQ(item.Info, t.MpegInfo(item.Path)) << caption << "; " << when;
    }
  }
}

// A cancel may come after the add reported its last rows and before it
// reports its play lists, which follow in a news of their own: once a row
// was left out, the play lists never name the save dialog, however late
// they come; when every row was shown, they still do.
TEST(TransferAdd, PlayListsThatComeAfterACancelFollowTheirRows) {
  for (const bool rowsWaiting : {true, false}) {
    TransAddNews pending;
    TransAddNews rows;
    rows.rows = {L"D:\\m\\a.mp3[1]", L"D:\\m\\b.mp3[2]"};
    pending.Merge(std::move(rows));
    int shown = 0;
    if (!rowsWaiting) shown = int(pending.TakeFront(2).rows.size());
    pending.LeaveOutUnshown(shown);  // the cancel
    TransAddNews lists;
    lists.playLists = {L"D:\\m\\all.m3u"};
    lists.finished = true;
    pending.Merge(std::move(lists));
    pending.LeaveOutUnshown(shown);  // the window's next slice
    const TransAddNews last = pending.TakeFront(50);
    EXPECT_TRUE(last.finished);
    EXPECT_EQ(last.playLists.empty(), rowsWaiting) << (rowsWaiting ? "rows left out" : "all rows shown");
  }
}

// The window applies an add's news in slices, taken from the front of all
// that is pending: rows before details, in order, the play lists with the
// last of the rows, and the end with the last. Applied so, the list is what the
// whole news applied at once makes it.
TEST(TransferAdd, NewsTakenInSlicesMakesTheSameList) {
  FakeTransList whole, sliced;
  PutAlbum(whole, 700);
  PutAlbum(sliced, 700);
  whole.list.AddNow({L"D:\\m\\all.m3u"});
  std::vector<TransAddNews> reports = RunAdd(sliced, {L"D:\\m\\all.m3u"});
  TransAddNews pending;
  size_t taken = 0, slices = 0, rowsTaken = 0, named = 0;
  sliced.list.BeginAdd();
  for (size_t r = 0; r <= reports.size(); ++r) {
    // More news merges in while the window takes slices of what is there;
    // after the last, the rest is taken.
    if (r < reports.size()) pending.Merge(std::move(reports[r]));
    for (int n = 0; (n < 3 || r == reports.size()) && (pending.Items() > 0 || pending.finished); ++n) {
      TransAddNews slice = pending.TakeFront(37);
      EXPECT_LE(slice.Items(), 37u);
      rowsTaken += slice.rows.size();
      if (!slice.playLists.empty()) {
        EXPECT_EQ(rowsTaken, 700u) << "the play list before its last row, slice " << slices;
        ++named;
      }
      if (!slice.details.empty()) {
        EXPECT_TRUE(pending.rows.empty()) << "a detail before the rows";
      }
      EXPECT_EQ(slice.finished, r + 1 >= reports.size() && pending.Items() == 0);
      taken += slice.Items();
      ++slices;
      sliced.list.ApplyAdd(slice, 0, {});
      if (slice.finished) {
        EXPECT_FALSE(pending.finished);
      }
    }
  }
  EXPECT_EQ(pending.Items(), 0u);
  EXPECT_EQ(named, 1u);
  EXPECT_EQ(taken, 700u + 700u * 2 / 3);
  EXPECT_EQ(sliced.rows, whole.rows);
  EXPECT_EQ(sliced.countText, L"700 ﾌｧｲﾙ");
  EXPECT_EQ(sliced.needed, whole.needed);
  EXPECT_EQ(sliced.columnWidth, whole.columnWidth);
}

// A slice holds what takes about the budget: learnt from the slices before,
// each costing some time whatever it holds and some for each item. A window
// whose fixed part alone fills the budget gives the items as much again.
TEST(TransferAdd, SliceSizeFollowsTheTimeSlicesTake) {
  // `slices` slices of a window where a slice costs fixedMs + itemMs each,
  // give or take `noiseMs`; the mean time of the last four (the slices are
  // a little smaller and larger by turns).
  uint32_t seed = 1;
  auto run = [&seed](SliceSize& size, double fixedMs, double itemMs, int slices, double noiseMs = 0) {
    double last = 0;
    for (int i = 0; i < slices; ++i) {
      seed = seed * 1103515245u + 12345u;
      const double noise = noiseMs * (double(seed >> 16 & 0x7FFF) / 0x7FFF * 2 - 1);
      const size_t n = size.Next();
      const double took = fixedMs + itemMs * double(n);
      if (i >= slices - 4) last += took / 4;
      size.Took(n, took + noise);
    }
    return last;
  };
  // The first slice pays for what is done once: nothing learnt from it.
  SliceSize first(30);
  EXPECT_EQ(first.Next(), SliceSize::kFirst);
  first.Took(50, 100);
  EXPECT_EQ(first.Next(), SliceSize::kFirst);

  // No fixed part: the budget's worth of items.
  SliceSize plain(30);
  EXPECT_NEAR(run(plain, 0, 0.1, 30), 30, 8);

  // 10 ms whatever a slice holds: the rest of the budget for the items.
  SliceSize some(30);
  EXPECT_NEAR(run(some, 10, 0.025, 30), 30, 6);
  EXPECT_NEAR(some.FixedMs(), 10, 1);
  EXPECT_NEAR(some.ItemMs(), 0.025, 0.003);

  // Wine's 20 ms and more to bring the list up to date, give or take 7 ms:
  // as much time for the items, not a few items a slice.
  SliceSize wine(30);
  run(wine, 100, 0, 1);
  EXPECT_NEAR(run(wine, 20, 0.025, 40, 7), 40, 10);
  EXPECT_GE(wine.Next(), 500u);
  SliceSize loaded(30);
  EXPECT_NEAR(run(loaded, 60, 0.25, 40), 120, 30);
  // A window with a ninth of a busy processor: 180 ms a slice whatever it
  // holds, give or take 50. The items get up to four budgets, not ten
  // items a slice.
  SliceSize busy(30);
  EXPECT_NEAR(run(busy, 180, 0.7, 60, 50), 300, 80);
  EXPECT_GE(busy.Next(), 100u);

  // The machine slows down tenfold: within a few slices they fit again.
  SliceSize slowing(30);
  run(slowing, 0, 0.05, 20);
  EXPECT_NEAR(run(slowing, 0, 0.5, 6), 30, 8);

  // Never below the least, never above the most, nothing learnt from an
  // empty slice, and a few quick items tell little about many.
  SliceSize bounds(30);
  bounds.Took(50, 1);
  bounds.Took(100, 10000);
  EXPECT_LE(bounds.Next(), SliceSize::kLeast * 3 / 2);
  const size_t least = bounds.Next();
  bounds.Took(0, 50);
  EXPECT_EQ(bounds.Next(), least);
  bounds.Took(3, 0);
  EXPECT_LE(bounds.Next(), SliceSize::kLeast * 3 / 2);
  run(bounds, 0, 0.00001, 40);
  EXPECT_EQ(bounds.Next(), SliceSize::kMost);
}

TEST(TransferList, MovedRowStaysInView) {
  // Rows 10 to 14 visible.
  EXPECT_EQ(MoveScrollRow(15, 10, 5), 15);  // below: scrolled to
  EXPECT_EQ(MoveScrollRow(9, 10, 5), 9);    // above: scrolled to
  EXPECT_EQ(MoveScrollRow(12, 10, 5), 14);  // inside: the last visible row
  EXPECT_EQ(MoveScrollRow(0, 0, 0), 0);
}

TEST(M3U, IsM3UPath) {
  EXPECT_TRUE(IsM3UPath(L"C:\\a\\mix.M3u"));
  EXPECT_FALSE(IsM3UPath(L"C:\\a.m3u\\mix"));
  EXPECT_FALSE(IsM3UPath(L"C:\\a\\mix.m3u8"));
  EXPECT_FALSE(IsM3UPath(L"m3u"));
}

}  // namespace
}  // namespace dovrel
