// The transfer list's rows, texts and sums, M3U play lists read and
// written, and adds with their batches, progress, cancel and late details,
// against a list and PC files in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <chrono>

#include "player/PlayList.h"
#include "transfer/M3uFiles.h"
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
  // List files are read as the explorer reads them, with their head this long.
  size_t headBytes = kListHeadBytes;
  bool ReadListText(const std::wstring& p, std::string& bytes, bool& cut) override {
    if (!Has(p)) return false;
    const std::string& text = files[p].text;
    return ReadListHead(
        text.size(), [&text](char* to, size_t count) { return text.copy(to, count) == count; }, bytes, cut, headBytes);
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

// What a play list gives is the same in the transfer list and in the
// player: comment lines never count against the limit, a list saved with
// the UTF-8 mark keeps its first entry, and a list whose first 8 MB do not
// hold all its lines says that the rest was left out. A list cut short
// does not name the save dialog.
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
  auto names = [](int from, int to) {
    Paths paths;
    for (int i = from; i < to; ++i) paths.push_back(L"D:\\m\\s" + std::to_wstring(i) + L".mp3");
    return paths;
  };
  // Exactly the head, its last line whole.
  std::string fits = songs(0, 1, false) + "#";
  fits += std::string(kListHeadBytes - fits.size() - 2, 'x') + "\r\n";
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
      {"one line longer than the head", longLine, {}, true},
      {"a comment longer than the head before songs", longComment + "\r\n" + songs(0, 2, false), {}, true},
      {"songs before a comment that runs past the head", songs(0, 2, true) + longComment, names(0, 2), true},
      {"a file that just fits the head", fits, names(0, 1), false},
  };
  BothReaders t;
  for (int i = 0; i <= kPlayListEntryLimit; ++i) t.Put(L"D:\\m\\s" + std::to_wstring(i) + L".mp3", 10);
  t.Put(L"D:\\m\\曲.mp3", 10);
  t.PutText(L"D:\\m\\other.m3u", "s0.mp3\r\n");
  for (const auto& c : cases) {
    t.rows.clear();
    t.list.Cleared();
    t.playerCuts.clear();
    t.PutText(L"D:\\m\\list.m3u", c.text);
    auto t0 = std::chrono::steady_clock::now();
    const TransAddNews news = t.list.AddNow({L"D:\\m\\list.m3u"});
    auto t1 = std::chrono::steady_clock::now();
    fprintf(stderr, "%s add %lld ms\n", c.name, (long long)std::chrono::duration_cast<std::chrono::milliseconds>(t1 - t0).count());
    EXPECT_EQ(t.list.Paths(), c.entries) << c.name;
    EXPECT_EQ(news.cuts, c.cut ? std::vector<int>{kPlayListEntryLimit} : std::vector<int>{}) << c.name;
    EXPECT_EQ(news.playLists, c.cut ? Paths{} : Paths{L"D:\\m\\list.m3u"}) << c.name;

    PlayList player(t);
    EXPECT_EQ(player.Add(L"D:\\m\\list.m3u"), !c.entries.empty()) << c.name;
    EXPECT_EQ(player.Entries, c.entries) << c.name;
    fprintf(stderr, "%s player %lld ms\n", c.name, (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t1).count());
    EXPECT_EQ(t.playerCuts, c.cut ? std::vector<int>{kPlayListEntryLimit} : std::vector<int>{}) << c.name;
  }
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

std::vector<TransAddNews> RunAdd(FakeTransList& t, const Paths& paths, const std::atomic<bool>& cancel) {
  std::vector<TransAddNews> reports;
  RunTransAdd({paths, t.list.RowNames(), kPlayListEntryLimit}, t,
              [&](TransAddNews&& news) { reports.push_back(std::move(news)); }, cancel);
  return reports;
}

// The rows come first, then the MP3 details, in batches: a window that
// applied each on its own would spend its time on that. The progress only
// grows, and the last report says the add is over.
TEST(TransferAdd, ReportsRowsFirstThenDetailsInBatches) {
  FakeTransList t;
  PutAlbum(t, 3000);
  std::atomic<bool> cancel{false};
  const std::vector<TransAddNews> reports = RunAdd(t, {L"D:\\m\\all.m3u"}, cancel);
  ASSERT_FALSE(reports.empty());
  size_t rows = 0, details = 0;
  int done = 0;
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
  }
  EXPECT_EQ(rows, 3000u);
  EXPECT_EQ(details, 2000u);
  EXPECT_EQ(done, 6000);
  EXPECT_LT(reports.size(), 300u);
  EXPECT_EQ(reports.front().playLists, Paths{L"D:\\m\\all.m3u"});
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
  std::atomic<bool> cancel{false};
  std::vector<TransAddNews> reports = RunAdd(t, {L"D:\\m\\all.m3u"}, cancel);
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

// A cancelled add stops where it is: what it reported stays, the last report
// says it is over, and no details follow rows cut short.
TEST(TransferAdd, CancelStopsTheRowsOrTheDetails) {
  struct Cancelling : FakeTransList {
    std::atomic<bool> cancel{false};
    int sizesLeft = 1 << 30, detailsLeft = 1 << 30;
    int64_t FileSize(const std::wstring& p) override {
      if (--sizesLeft == 0) cancel = true;
      return FakeTransList::FileSize(p);
    }
    std::wstring MpegInfo(const std::wstring& p) override {
      if (--detailsLeft == 0) cancel = true;
      return FakeTransList::MpegInfo(p);
    }
  };
  Cancelling rows;
  PutAlbum(rows, 2000);
  rows.sizesLeft = 1 + 300;  // the play list's own size, then 300 entries
  std::vector<TransAddNews> reports = RunAdd(rows, {L"D:\\m\\all.m3u"}, rows.cancel);
  size_t rowCount = 0, detailCount = 0;
  for (const auto& r : reports) rowCount += r.rows.size(), detailCount += r.details.size();
  EXPECT_EQ(rowCount, 300u);
  EXPECT_EQ(detailCount, 0u);
  EXPECT_TRUE(reports.back().finished);
  EXPECT_LT(reports.back().done, reports.back().total);

  Cancelling details;
  PutAlbum(details, 2000);
  details.detailsLeft = 50;
  reports = RunAdd(details, {L"D:\\m\\all.m3u"}, details.cancel);
  rowCount = detailCount = 0;
  for (const auto& r : reports) rowCount += r.rows.size(), detailCount += r.details.size();
  EXPECT_EQ(rowCount, 2000u);
  EXPECT_EQ(detailCount, 50u);
  EXPECT_TRUE(reports.back().finished);
}

// The window applies an add's news in slices, taken from the front of all
// that is pending: rows before details, in order, the play lists with the
// first slice, and the end with the last. Applied so, the list is what the
// whole news applied at once makes it.
TEST(TransferAdd, NewsTakenInSlicesMakesTheSameList) {
  FakeTransList whole, sliced;
  PutAlbum(whole, 700);
  PutAlbum(sliced, 700);
  std::atomic<bool> cancel{false};
  whole.list.AddNow({L"D:\\m\\all.m3u"});
  std::vector<TransAddNews> reports = RunAdd(sliced, {L"D:\\m\\all.m3u"}, cancel);
  TransAddNews pending;
  size_t taken = 0, slices = 0;
  sliced.list.BeginAdd();
  for (size_t r = 0; r <= reports.size(); ++r) {
    // More news merges in while the window takes slices of what is there;
    // after the last, the rest is taken.
    if (r < reports.size()) pending.Merge(std::move(reports[r]));
    for (int n = 0; (n < 3 || r == reports.size()) && (pending.Items() > 0 || pending.finished); ++n) {
      TransAddNews slice = pending.TakeFront(37);
      EXPECT_LE(slice.Items(), 37u);
      EXPECT_EQ(slice.playLists.empty(), slices != 0) << "slice " << slices;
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
