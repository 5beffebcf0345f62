// The play list: accepted names, M3U reading, following the selection,
// the command line and opening an entry, against a host of files in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "FakePlayer.h"

namespace dovrel {
namespace {

using List = std::vector<std::wstring>;

TEST(PlayList, NamesAndTrackNumbers) {
  const struct {
    const wchar_t* path;
    bool playable, cda;
    int track;
  } cases[] = {
      {L"C:\\a\\song.MP3", true, false, 0},     {L"x.mp2", true, false, 0},
      {L"x.Wav", true, false, 0},               {L"list.M3U", true, false, 0},
      {L"x.mp4", false, false, 0},              {L"C:\\dir.mp3\\file", false, false, 0},
      {L"E:\\Track05.cda", false, true, 4},     {L"E:\\TRACK12.CDA", false, true, 11},
      {L"E:\\Tr.cda", false, true, 0},          {L"E:\\TrackAB.cda", false, true, 0},
      {L"E:\\Track1.cda", false, true, 0},      {L"", false, false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPlayableExt(c.path), c.playable) << c.path;
    EXPECT_EQ(IsCDATrack(c.path), c.cda) << c.path;
    EXPECT_EQ(CDTrackIndex(c.path), c.track) << c.path;
  }
  EXPECT_EQ(TrackTitle(1, 5, L"C:\\曲\\song.mp3"), L"[2-5] song.mp3");
}

TEST(PlayList, TextLinesEndInAnyStyle) {
  EXPECT_EQ(TextLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(TextLines("\r\n\r\na\n\n"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(TextLines(""), std::vector<std::string>{});
  EXPECT_EQ(TextLines("last"), std::vector<std::string>{"last"});
}

TEST(PlayList, M3UFullAndRelativePaths) {
  const struct {
    const char* name;
    std::string text;
    List expected;
    bool added;
  } cases[] = {
      {"relative, full and sub-folder, CR LF",
       "song.mp3\r\nC:\\a.mp3\r\nsub\\b.wav\r\n",
       {L"D:\\Music\\song.mp3", L"C:\\a.mp3", L"D:\\Music\\sub\\b.wav"}, true},
      {"extended M3U, LF only",
       "#EXTM3U\n#EXTINF:123,Artist - Song\nsong.mp3\n\n#EXTINF:5,x\nC:\\a.mp3\n",
       {L"D:\\Music\\song.mp3", L"C:\\a.mp3"}, true},
      {"nested and unplayable names; missing files wait for their turn",
       "gone.mp3\nother.m3u\nnotes.txt\nfake.mp3\nsong.mp3",
       {L"D:\\Music\\gone.mp3", L"D:\\Music\\fake.mp3", L"D:\\Music\\song.mp3"}, true},
      {"nothing with a playable name", "#EXTM3U\r\nnotes.txt\r\n", {}, false},
      {"empty file", "", {}, false},
  };
  for (const auto& c : cases) {
    FakeHost host;
    host.Put(L"D:\\Music\\song.mp3", kMpeg);
    host.Put(L"C:\\a.mp3", kMpeg);
    host.Put(L"D:\\Music\\sub\\b.wav", kWave);
    host.Put(L"D:\\Music\\other.m3u", kText, "song.mp3\n");
    host.Put(L"D:\\Music\\notes.txt", kText);
    host.Put(L"D:\\Music\\fake.mp3", kText);  // an MP3 name on other data
    host.Put(L"D:\\Music\\list.m3u", kText, c.text);
    PlayList pl(host);
    List got{L"kept"};
    EXPECT_EQ(pl.LoadM3U(L"D:\\Music\\list.m3u", got), c.added) << c.name;
    List expected{L"kept"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(got, expected) << c.name;
    EXPECT_EQ(host.decoderChecks, 0) << "no entry is opened while the list is read: " << c.name;
  }
  FakeHost host;
  PlayList pl(host);
  List got;
  EXPECT_FALSE(pl.LoadM3U(L"", got));
  EXPECT_FALSE(pl.LoadM3U(L"D:\\none.m3u", got));
  EXPECT_TRUE(got.empty());
}

// Entry `index` sought to the end: whether it can be played, after as many
// later calls as it takes.
bool SeekToTheEnd(PlayList& list, int index) {
  int answer = -1;
  list.Seek(index, [&answer](bool found) { answer = found; });
  for (int goes = 0; answer == -1 && goes < 100000; ++goes) list.CheckMore();
  EXPECT_NE(answer, -1) << "entry " << index << " never settled";
  return answer == 1;
}

// Every entry of the list sought in turn, as the player reaches them: what
// it plays.
List PlayedThrough(PlayList& list) {
  for (int i = 0; SeekToTheEnd(list, i); ++i) {
  }
  return list.Entries;
}

class Selection : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t* n : {L"a.mp3", L"b.mp3", L"c.mp3"}) host.Put(std::wstring(L"C:\\m\\") + n, kMpeg);
    host.Put(L"C:\\m\\v.wav", kWave);
    host.Put(L"C:\\m\\doc.txt", kText);
    host.Put(L"C:\\m\\fake.wav", kText);
    host.Put(L"C:\\m\\l.m3u", kText, "b.mp3\r\nc.mp3\r\n");
  }
  void Select(List names) { pl.BuildFromSelection(L"C:\\m\\", names); }
  FakeHost host;
  PlayList pl{host};
};

TEST_F(Selection, OtherFilesLeaveTheListAlone) {
  Select({L"a.mp3", L"v.wav"});
  const List before = pl.Entries;
  for (List names : {List{}, List{L"doc.txt"}, List{L"folder"}, List{L"gone.mp3"}, List{L"Track01.cda"}}) {
    host.infoShown = 0;
    Select(names);
    EXPECT_EQ(pl.Entries, before);
    EXPECT_EQ(host.infoShown, 0);
  }
}

TEST_F(Selection, StoppedOpensTheFirstForItsInformationOnly) {
  Select({L"a.mp3", L"b.mp3", L"c.mp3"});
  EXPECT_EQ(pl.Entries, (List{L"C:\\m\\a.mp3", L"C:\\m\\b.mp3", L"C:\\m\\c.mp3"}));
  EXPECT_EQ(host.infoShown, 1);
  EXPECT_TRUE(host.mpeg.empty());  // shown, then closed again: Play opens it
  EXPECT_FALSE(host.noSource);

  host.title = L"[1-3] a.mp3";
  Select({L"c.mp3", L"a.mp3"});  // another first entry opens it
  EXPECT_EQ(pl.Entries.front(), L"C:\\m\\c.mp3");
  EXPECT_EQ(host.infoShown, 2);

  host.title = L"[1-2] a.mp3";
  Select({L"c.mp3", L"a.mp3", L"b.mp3"});  // same first entry: the counter only
  EXPECT_EQ(host.title, L"[1-3] a.mp3");
  EXPECT_EQ(host.infoShown, 2);

  host.title = L"untitled";
  Select({L"c.mp3", L"b.mp3"});
  EXPECT_EQ(host.title, L"[1-2untitled");
}

// A selected play list is read as the list is built; a file with a playable
// name that is neither MPEG nor WAV is read as one when its turn comes.
TEST_F(Selection, PlayListsAndFakesAreExpandedOrSkipped) {
  host.Put(L"C:\\m\\fake.mp3", kText, "v.wav\r\ndoc.txt\r\n");
  Select({L"a.mp3", L"l.m3u", L"fake.wav", L"fake.mp3", L"doc.txt", L"c.mp3"});
  EXPECT_EQ(pl.Entries, (List{L"C:\\m\\a.mp3", L"C:\\m\\b.mp3", L"C:\\m\\c.mp3", L"C:\\m\\fake.wav",
                              L"C:\\m\\fake.mp3", L"C:\\m\\c.mp3"}));
  EXPECT_EQ(PlayedThrough(pl),
            (List{L"C:\\m\\a.mp3", L"C:\\m\\b.mp3", L"C:\\m\\c.mp3", L"C:\\m\\v.wav", L"C:\\m\\c.mp3"}));
}

TEST_F(Selection, PlayingGoesOnWithTheNextEntryOfTheNewList) {
  Select({L"a.mp3", L"b.mp3"});
  pl.PlayIndex = 1;
  host.playing = true;
  host.mpeg = L"C:\\m\\b.mp3";
  const int shown = host.infoShown;
  Select({L"c.mp3", L"v.wav"});
  EXPECT_EQ(pl.PlayIndex, 0);
  EXPECT_EQ(host.mpeg, L"C:\\m\\b.mp3");  // the playing track is untouched
  EXPECT_EQ(host.infoShown, shown);
  EXPECT_EQ(pl.Entries[size_t(pl.PlayIndex) + 1], L"C:\\m\\v.wav");
}

TEST_F(Selection, AddAndCommandLine) {
  const struct {
    const wchar_t* path;
    bool ok;
    List entries;
  } cases[] = {
      {L"C:\\m\\a.mp3", true, {L"C:\\m\\a.mp3"}},
      {L"C:\\m\\v.wav", true, {L"C:\\m\\v.wav"}},
      {L"C:\\m\\l.m3u", true, {L"C:\\m\\b.mp3", L"C:\\m\\c.mp3"}},
      {L"C:\\m\\fake.wav", false, {}},
      {L"C:\\m\\doc.txt", false, {}},
      {L"C:\\m\\gone.mp3", false, {}},
      {L"", false, {}},
      {L"E:\\Track01.cda", false, {}},
  };
  for (const auto& c : cases) {
    pl.Entries.clear();
    EXPECT_EQ(pl.Add(c.path), c.ok) << c.path;
    EXPECT_EQ(pl.Entries, c.entries) << c.path;

    pl.Entries = {L"C:\\m\\old.mp3"};
    pl.PlayIndex = 3;
    host.mpeg.clear();
    const bool opened = pl.OpenCommandLineFile(c.path);
    EXPECT_EQ(opened, c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(pl.Entries, c.entries);
      EXPECT_EQ(pl.PlayIndex, 0);
      EXPECT_EQ(host.mpeg.empty() && host.wave.empty(), false) << "first entry opened: " << c.path;
    } else if (c.path[0] && IsPlayableExt(c.path) && host.IsFile(c.path)) {
      EXPECT_TRUE(pl.Entries.empty()) << "a new, empty list: " << c.path;
    } else {
      EXPECT_EQ(pl.Entries, List{L"C:\\m\\old.mp3"}) << "refused before anything changed: " << c.path;
    }
  }
  host.Put(L"/play.mp3", kMpeg);
  EXPECT_FALSE(pl.OpenCommandLineFile(L"/play.mp3"));  // a switch
}

// Entries of a play list are checked as they come up: those that cannot
// play are dropped then, and the next one takes their place.
TEST_F(Selection, PlayListEntriesAreCheckedWhenTheirTurnComes) {
  host.Put(L"C:\\m\\big.m3u", kText, "gone.mp3\r\nfake.wav\r\na.mp3\r\ngone.wav\r\nb.mp3\r\ndoc.txt\r\ngone.mp3\r\n");
  host.list = &pl;
  ASSERT_TRUE(pl.OpenCommandLineFile(L"C:\\m\\big.m3u"));
  EXPECT_EQ(pl.Entries, (List{L"C:\\m\\a.mp3", L"C:\\m\\gone.wav", L"C:\\m\\b.mp3", L"C:\\m\\gone.mp3"}));
  EXPECT_EQ(host.mpeg, L"C:\\m\\a.mp3");
  EXPECT_EQ(host.title, L"[1-4] a.mp3");

  // The next entry in its turn: gone.wav goes.
  EXPECT_TRUE(SeekNow(pl, 1));
  EXPECT_EQ(pl.Entries, (List{L"C:\\m\\a.mp3", L"C:\\m\\b.mp3", L"C:\\m\\gone.mp3"}));
  EXPECT_TRUE(pl.OpenTrack(1));
  EXPECT_EQ(host.mpeg, L"C:\\m\\b.mp3");
  // After the last playable one nothing is left.
  EXPECT_FALSE(SeekNow(pl, 2));
  EXPECT_EQ(pl.Count(), 2);
  // A checked entry is not looked at again, nor dropped when it went away.
  const int checks = host.decoderChecks;
  EXPECT_TRUE(SeekNow(pl, 0));
  EXPECT_EQ(host.decoderChecks, checks);
  host.files.erase(L"C:\\m\\a.mp3");
  EXPECT_FALSE(pl.OpenTrack(0));
  EXPECT_TRUE(host.noSource);

  // A list of nothing playable, chosen in the PC pane, leaves the old list.
  host.Put(L"C:\\m\\bad.m3u", kText, "gone.mp3\r\nfake.wav\r\n");
  pl.Clear();
  Select({L"c.mp3"});
  Select({L"bad.m3u"});
  EXPECT_EQ(pl.Entries, List{L"C:\\m\\c.mp3"});
  // From the command line it gives an empty list, and is refused.
  EXPECT_FALSE(pl.OpenCommandLineFile(L"C:\\m\\bad.m3u"));
  EXPECT_TRUE(pl.Entries.empty());
}

// A play list of a good entry and then many missing ones: the window thread
// never checks more than a few entries in one go, the rest are checked from
// later calls, and a newer list drops a search that waits.
TEST_F(Selection, EntriesAreCheckedAFewAtATime) {
  std::string text = "a.mp3\r\n";
  for (int i = 0; i < 1000; ++i) text += "gone" + std::to_string(i) + ".mp3\r\n";
  host.Put(L"C:\\m\\gap.m3u", kText, text + "b.mp3\r\n");
  host.list = &pl;
  ASSERT_TRUE(pl.OpenCommandLineFile(L"C:\\m\\gap.m3u"));
  EXPECT_EQ(host.title, L"[1-1002] a.mp3");
  int answer = -1, goes = 0;
  while (answer == -1 && goes < 100) {
    const int lookups = host.lookups, later = host.laterCalls;
    if (goes++ == 0)
      pl.Seek(1, [&answer](bool found) { answer = found; });
    else
      pl.CheckMore();
    EXPECT_LE(host.lookups - lookups, PlayList::kChecksAtOnce + 2) << "go " << goes;
    EXPECT_EQ(host.laterCalls - later, answer == -1 ? 1 : 0) << "a later call is asked for while it is open";
  }
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(goes, (1000 + PlayList::kChecksAtOnce) / PlayList::kChecksAtOnce);
  EXPECT_EQ(pl.Entries, (List{L"C:\\m\\a.mp3", L"C:\\m\\b.mp3"}));
  EXPECT_FALSE(pl.Seeking());

  // Dropped by a newer list: the later call finds nothing to do.
  ASSERT_TRUE(pl.OpenCommandLineFile(L"C:\\m\\gap.m3u"));
  answer = -1;
  pl.Seek(1, [&answer](bool found) { answer = found; });
  ASSERT_TRUE(pl.Seeking());
  Select({L"c.mp3"});
  EXPECT_FALSE(pl.Seeking());
  pl.CheckMore();
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(pl.Entries, List{L"C:\\m\\c.mp3"});
}

// The list is bounded as the transfer list is: it takes no more entries
// than the limit, lines that cannot be entries never count, and what was
// left out is told once for each list.
TEST_F(Selection, TheListIsBoundedAndTellsWhatItLeftOut) {
  pl.EntryLimit = 4;
  host.Put(L"C:\\m\\five.m3u", kText, "a.mp3\r\nb.mp3\r\nc.mp3\r\nv.wav\r\na.mp3\r\n");
  host.Put(L"C:\\m\\four.m3u", kText, "#EXTM3U\r\na.mp3\r\nb.mp3\r\nc.mp3\r\n");
  host.Put(L"C:\\m\\notes.m3u", kText, "#EXTM3U\r\n#1\r\n#2\r\n#3\r\na.mp3\r\n");
  host.Put(L"C:\\m\\tail.m3u", kText, "a.mp3\r\nb.mp3\r\nc.mp3\r\nv.wav\r\nnotes.txt\r\nl.m3u\r\n#end\r\n");
  const struct {
    const wchar_t* path;
    size_t entries;
    bool cut;
  } lists[] = {
      {L"C:\\m\\five.m3u", 4, true},
      {L"C:\\m\\four.m3u", 3, false},
      {L"C:\\m\\notes.m3u", 1, false},  // comments do not count
      {L"C:\\m\\tail.m3u", 4, false},   // nor other lines past the limit
  };
  for (const auto& l : lists) {
    host.cuts.clear();
    pl.Clear();
    List got;
    pl.LoadM3U(l.path, got);
    EXPECT_EQ(got.size(), l.entries) << l.path;
    pl.OpenCommandLineFile(l.path);
    EXPECT_EQ(host.cuts, l.cut ? std::vector<int>{4} : std::vector<int>{}) << l.path;
  }

  // A drop of two play lists and a file: one box, when the list is full.
  host.cuts.clear();
  pl.Clear();
  EXPECT_TRUE(pl.Add(L"C:\\m\\four.m3u"));
  EXPECT_TRUE(host.cuts.empty());
  EXPECT_TRUE(pl.Add(L"C:\\m\\five.m3u"));
  EXPECT_FALSE(pl.Add(L"C:\\m\\v.wav"));
  EXPECT_EQ(pl.Count(), 4);
  EXPECT_EQ(host.cuts, std::vector<int>{4});

  // The PC pane's selection: told when it is new, not at each click on it.
  host.cuts.clear();
  for (int click = 0; click < 2; ++click) Select({L"a.mp3", L"five.m3u"});
  EXPECT_EQ(pl.Count(), 4);
  Select({L"v.wav", L"c.mp3", L"b.mp3", L"a.mp3", L"doc.txt"});  // four: nothing left out
  Select({L"v.wav", L"c.mp3", L"b.mp3", L"a.mp3", L"l.m3u"});
  EXPECT_EQ(host.cuts, (std::vector<int>{4, 4}));
  // A selected file with a playable name takes its room until its turn
  // comes, even one that is neither MPEG nor WAV: the list is never longer
  // than its limit, and no file is read to count it.
  Select({L"v.wav", L"c.mp3", L"b.mp3", L"a.mp3", L"fake.wav"});
  EXPECT_EQ(pl.Count(), 4);
  EXPECT_EQ(host.cuts, (std::vector<int>{4, 4, 4}));
  // A selected file read as a play list when its turn comes takes the room
  // of the files selected after it, as it did when it was read at once.
  host.Put(L"C:\\m\\five.wav", kText, "a.mp3\r\nb.mp3\r\nc.mp3\r\nv.wav\r\na.mp3\r\n");
  Select({L"c.mp3", L"five.wav", L"b.mp3"});
  EXPECT_EQ(PlayedThrough(pl), (List{L"C:\\m\\c.mp3", L"C:\\m\\a.mp3", L"C:\\m\\b.mp3", L"C:\\m\\c.mp3"}));
  EXPECT_EQ(host.cuts, (std::vector<int>{4, 4, 4, 4}));
}

// A folder of thousands of MP3 files, all selected: the list has them all
// at once, in order, while only the first few were looked into; the others
// are checked as the player reaches them.
TEST_F(Selection, ThousandsOfSelectedFilesAreCheckedWhenTheirTurnComes) {
  List names, paths;
  for (int i = 0; i < 10000; ++i) {
    wchar_t name[16];
    swprintf(name, 16, L"s%05d.mp3", i);
    names.push_back(name);
    paths.push_back(std::wstring(L"C:\\m\\") + name);
    host.Put(paths.back(), kMpeg);
  }
  host.list = &pl;
  Select(names);
  // The first looked into as it was sought, and opened for its information.
  EXPECT_LE(host.decoderChecks, 2);
  EXPECT_LE(host.lookups, 4);
  EXPECT_EQ(pl.Entries, paths);
  EXPECT_EQ(host.title, L"[1-10000] s00000.mp3");
  EXPECT_TRUE(host.cuts.empty());

  // Selected again from the third on, while the first plays: it goes on,
  // and the new list's second entry follows it.
  host.playing = true;
  host.mpeg = paths[0];
  const int shown = host.infoShown;
  host.decoderChecks = 0;
  Select(List(names.begin() + 2, names.end()));
  EXPECT_LE(host.decoderChecks, 1);
  EXPECT_EQ(host.mpeg, paths[0]);
  EXPECT_EQ(host.infoShown, shown);
  EXPECT_EQ(pl.PlayIndex, 0);
  EXPECT_TRUE(SeekNow(pl, 1));
  EXPECT_EQ(pl.Entries[1], paths[3]);
  EXPECT_LE(host.decoderChecks, 2);

  // Played through, each check a file's own: the same files in the same
  // order.
  host.decoderChecks = 0;
  EXPECT_EQ(PlayedThrough(pl), List(paths.begin() + 2, paths.end()));
  EXPECT_LE(host.decoderChecks, 10000);
}

// The selection's play lists, files that are neither MPEG nor WAV and
// missing files, wherever they stand in a selection: the list plays what it
// played when every selected file was checked while the list was built, in
// the same order, while building it looks into a few files at most.
TEST(SelectedFiles, PlayWhatCheckingThemAllAtOnceGave) {
  const std::wstring folder = L"C:\\m\\";
  std::mt19937 random(20240611);
  auto pick = [&random](size_t n) { return size_t(random() % n); };
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    FakeHost host;
    // What the folder shows: MPEG, WAV, play lists, files with a playable
    // name of other data (a play list among them), others, and files gone
    // since the folder was read.
    enum Made { kMp3, kMp2, kWav, kFake, kList, kOther, kGone, kMadeKinds };
    const int files = 1 + int(pick(70));
    List names;
    std::vector<Made> made;
    std::vector<std::string> listable;  // lines a play list may hold
    for (int i = 0; i < files; ++i) {
      const Made m = Made(pick(kMadeKinds));
      const wchar_t* ext[] = {L".mp3", L".mp2", L".wav", i % 2 ? L".mp3" : L".wav", L".m3u", L".txt", L".mp3"};
      const std::wstring name = L"f" + std::to_wstring(i) + ext[m];
      names.push_back(name);
      made.push_back(m);
      if (m != kFake) listable.push_back(std::string(name.begin(), name.end()));
    }
    // Some of them by their full paths, a comment, and a file of other data
    // in another folder. No play list names a file of other data in this
    // folder: the list would hold it as a selected file and as a play
    // list's entry at once, and might read the one where the other stands.
    for (size_t n = listable.size(), i = 0; i < n; i += 3) listable.push_back("C:\\m\\" + listable[i]);
    listable.push_back("#EXTINF:10,a song");
    listable.push_back("D:\\x\\other.mp3");
    host.Put(L"D:\\x\\other.mp3", kText, "f1.mp3\r\n");
    for (int i = 0; i < files; ++i) {
      const std::wstring path = folder + names[size_t(i)];
      std::string text;
      for (size_t lines = pick(8); lines > 0; --lines) text += listable[pick(listable.size())] + "\r\n";
      switch (made[size_t(i)]) {
        case kMp3: case kMp2: host.Put(path, kMpeg); break;
        case kWav: host.Put(path, kWave); break;
        case kFake: case kList: case kOther: host.Put(path, kText, text); break;
        default: break;
      }
    }
    // A selection in any order, as a user's clicks leave it.
    List selection;
    for (const auto& n : names)
      if (pick(4)) selection.insert(selection.begin() + std::ptrdiff_t(pick(selection.size() + 1)), n);

    // As the list was built before: each selected file checked in turn.
    FakeHost before = host;
    PlayList eager(before);
    for (const auto& n : selection) eager.Add(folder + n);
    List expected;
    for (const auto& e : eager.Entries)
      if (before.files.count(e) && before.files[e].first != kText) expected.push_back(e);

    PlayList pl(host);
    pl.BuildFromSelection(folder, selection);
    EXPECT_LE(host.decoderChecks, 2 * PlayList::kChecksAtOnce + 2) << "checked while the list was built";
    EXPECT_EQ(PlayedThrough(pl), expected);
  }
}

// Selected files of other data with playable names are read as play lists
// when their turn comes, which may take long each: one in a go on the
// window thread, the next when the window has had its turn.
TEST_F(Selection, OneSelectedFileIsReadAsAPlayListInAGo) {
  List names;
  for (int i = 0; i < 6; ++i) {
    names.push_back(L"text" + std::to_wstring(i) + L".mp3");
    host.Put(L"C:\\m\\" + names.back(), kText, "gone.mp3\r\n");
  }
  names.push_back(L"a.mp3");
  // Building the list is its first go.
  pl.BuildFromSelection(L"C:\\m\\", names);
  int most = host.listReads, goes = 1;
  for (; pl.Seeking() && goes < 100; ++goes) {
    const int before = host.listReads;
    pl.CheckMore();
    most = std::max(most, host.listReads - before);
  }
  EXPECT_FALSE(pl.Seeking());
  EXPECT_EQ(most, 1);
  EXPECT_EQ(host.listReads, 6);
  EXPECT_EQ(pl.Entries, (List{L"C:\\m\\a.mp3"}));
}

// A list file is never a track, whatever its bytes: the UTF-16 mark FF FE
// reads as the header of an MPEG Layer I frame. Its entries come instead,
// or nothing when it names nothing playable.
TEST_F(Selection, AListFileIsNeverATrack) {
  // UTF-16 little-endian with its mark: b.mp3, c.mp3.
  const std::string utf16("\xFF\xFE" "b\0.\0m\0p\0" "3\0\r\0\n\0c\0.\0m\0p\0" "3\0", 26);
  host.Put(L"C:\\m\\jp.m3u", kMpeg, utf16);
  host.Put(L"C:\\m\\none.m3u", kMpeg, std::string("\xFF\xFE" "x\0", 4));
  host.list = &pl;
  const List entries{L"C:\\m\\b.mp3", L"C:\\m\\c.mp3"};
  Select({L"jp.m3u"});
  EXPECT_EQ(pl.Entries, entries);
  pl.Clear();
  EXPECT_TRUE(pl.Add(L"C:\\m\\jp.m3u"));
  EXPECT_EQ(pl.Entries, entries);
  EXPECT_TRUE(pl.OpenCommandLineFile(L"C:\\m\\jp.m3u"));
  EXPECT_EQ(pl.Entries, entries);
  EXPECT_EQ(host.mpeg, L"C:\\m\\b.mp3");

  // Nothing to play: the list stays as it was, or is empty, with no source.
  Select({L"none.m3u"});
  EXPECT_EQ(pl.Entries, entries);
  pl.Clear();
  EXPECT_FALSE(pl.Add(L"C:\\m\\none.m3u"));
  EXPECT_TRUE(pl.Entries.empty());
  EXPECT_FALSE(pl.OpenCommandLineFile(L"C:\\m\\none.m3u"));
  EXPECT_TRUE(pl.Entries.empty());
  EXPECT_TRUE(host.mpeg.empty());
  pl.Entries = {L"C:\\m\\none.m3u"};
  EXPECT_FALSE(pl.OpenTrack(0));
  EXPECT_TRUE(host.mpeg.empty());
  EXPECT_TRUE(host.noSource);
}

TEST_F(Selection, OpenTrackChoosesTheSourceOrNone) {
  pl.Entries = {L"C:\\m\\a.mp3", L"C:\\m\\v.wav", L"C:\\m\\gone.mp3", L"C:\\m\\fake.wav", L"E:\\Track01.cda"};
  const struct {
    int index;
    bool ok;
    const wchar_t *mpeg, *wave;
    bool noSource;
  } cases[] = {
      {0, true, L"C:\\m\\a.mp3", L"", false}, {1, true, L"", L"C:\\m\\v.wav", false},
      {2, false, L"", L"", true},             {3, false, L"", L"", true},
      {4, false, L"", L"", true},             {5, true, L"", L"", false},
      {-1, true, L"", L"", false},
  };
  for (const auto& c : cases) {
    host.noSource = false;
    host.mpeg = L"C:\\m\\previous.mp3";
    int shown = host.infoShown, reset = host.positionsReset;
    EXPECT_EQ(pl.OpenTrack(c.index), c.ok) << c.index;
    EXPECT_EQ(host.mpeg, c.mpeg) << c.index;
    EXPECT_EQ(host.wave, c.wave) << c.index;
    EXPECT_EQ(host.noSource, c.noSource) << c.index;
    EXPECT_EQ(host.infoShown, shown + 1) << c.index;
    EXPECT_EQ(host.positionsReset - reset, c.ok && c.index >= 0 && c.index < 5 ? 1 : 0) << c.index;
  }
}

}  // namespace
}  // namespace dovrel
