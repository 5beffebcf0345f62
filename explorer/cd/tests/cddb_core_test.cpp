// The disc-database client's portable half: disc ids of hand-made tables,
// reply assembly piece by piece, matches, entries and the cache files.
#include <gtest/gtest.h>

#include "cd/CddbCore.h"
#include "cddb_long_entry.h"

namespace dovrel::cddb {
namespace {

TEST(CddbDiscId, HandTables) {
  const struct {
    const char* what;
    std::vector<TocTrack> toc;
    uint32_t id;
    int count;
    bool audio;
    const char* query;
  } cases[] = {
      // n = 2 + 3 (digit sums of 2 and 300 seconds), t = 35850 / 75 = 478.
      {"two audio tracks", {{150, 22350, true}, {22500, 13500, true}}, 0x0501DE02, 2, true,
       "cddb query 0501DE02 2 150 22500 478"},
      // A gap of 10 s between the tracks is not counted: the summed lengths
      // give 478 s, where the lead-out would give 488.
      {"gapped", {{150, 22350, true}, {23250, 13500, true}}, ((2 + 4) << 24) ^ (478 << 8) ^ 2, 2, true,
       "cddb query 0601DE02 2 150 23250 478"},
      // The data track of a mixed disc is left out of the id and the query.
      {"mixed, data last",
       {{150, 22350, true}, {22500, 13500, true}, {47250, 30000, false}},
       0x0501DE02, 2, true, "cddb query 0501DE02 2 150 22500 478"},
      {"mixed, data first",
       {{150, 30000, false}, {41550, 22350, true}, {63900, 13500, true}},
       (29u << 24) ^ (478 << 8) ^ 2, 2, true,  // digit sums of 554 and 852 s: 14 + 15
       "cddb query 1D01DE02 2 41550 63900 478"},
      // Without audio every entry counts.
      {"data only", {{150, 7500, false}}, (2 << 24) ^ (100 << 8) ^ 1, 1, false, "cddb query 02006401 1 150 100"},
      {"empty", {}, 0, 0, false, "cddb query 00000000 0 0"},
      // Fractions of a second in the sum are dropped once, at the end.
      {"fractions", {{150, 74, true}, {224, 76, true}}, ((2 + 2) << 24) ^ (2 << 8) ^ 2, 2, true,
       "cddb query 04000202 2 150 224 2"},
  };
  for (const auto& c : cases) {
    const DiscKey key = ComputeDiscKey(c.toc);
    EXPECT_EQ(key.id, c.id) << c.what;
    EXPECT_EQ(key.trackCount, c.count) << c.what;
    EXPECT_EQ(key.hasAudio, c.audio) << c.what;
    EXPECT_EQ(QueryCommand(key), c.query) << c.what;
  }
  EXPECT_EQ(DiscIdHex(0x0501DE02), "0501DE02");
  EXPECT_EQ(CacheFileName(0x0501DE02), "84008450.cdb");
  EXPECT_EQ(CacheFileName(0x8A0B1C03), "2315983875.cdb");
  EXPECT_EQ(CacheFileName(0xFFFFFFFF), "4294967295.cdb");
}

// The reader's table as MMCDDA32 fills it, seen by the client: packed
// times become frames, and only TrackType 1 is audio.
TEST(CddbDiscId, ReaderTableOfContents) {
  auto table = [](std::initializer_list<std::pair<uint8_t, int32_t>> tracks, int32_t count) {
    TMMCDTrackList list;
    int i = 0, start = 150;
    for (const auto& [type, frames] : tracks) {
      TMMCDTrackEntry& e = list.Raw()->Tracks[i++];
      e.TrackNumber = uint32_t(i);
      e.StartMsf = FramesToMsf(start);
      e.LengthMsf = FramesToMsf(frames);
      e.TrackType = type;
      start += frames;
    }
    list.Raw()->Count = count;
    list.Validate();
    return list;
  };
  // Three tracks of 2, 3 and 4 seconds, as scripts/cd-drive makes them: the
  // table read back gives the id that names its cache file.
  const TMMCDTrackList disc = table({{1, 150}, {1, 225}, {1, 300}}, 3);
  const std::vector<TocTrack> toc = TocOf(disc);
  ASSERT_EQ(toc.size(), 3u);
  EXPECT_EQ(toc[1].start, 300u);
  EXPECT_EQ(toc[2].start, 525u);
  EXPECT_EQ(toc[2].length, 300u);
  EXPECT_EQ(ComputeDiscKey(toc).id, 0x0D000903u);
  EXPECT_EQ(CacheFileName(ComputeDiscKey(toc).id), "218106115.cdb");
  // A start past 60 minutes keeps its minutes: 61:02:10 is 274660 frames.
  TMMCDTrackList late = table({{1, 75}}, 1);
  late.Raw()->Tracks[0].StartMsf = MakeMsf(61, 2, 10);
  late.Validate();
  EXPECT_EQ(TocOf(late)[0].start, 274660u);

  const struct {
    const char* what;
    TMMCDTrackList list;
    size_t tracks;
    bool audio;
  } cases[] = {
      {"all audio", table({{1, 150}, {1, 75}}, 2), 2, true},
      {"data, then audio", table({{2, 7500}, {1, 150}}, 2), 2, true},
      {"data only", table({{2, 7500}}, 1), 1, false},
      {"a type that is neither", table({{0, 150}, {3, 150}}, 2), 2, false},
      {"empty", table({}, 0), 0, false},
      // A count beyond the array from a broken library is clamped to it.
      {"count too large", table({{1, 150}}, 1000), CDDA_MAX_TRACKS, true},
      {"count negative", table({{1, 150}}, -1), 0, false},
  };
  for (const auto& c : cases) {
    const std::vector<TocTrack> t = TocOf(c.list);
    EXPECT_EQ(t.size(), c.tracks) << c.what;
    EXPECT_EQ(HasAudioTrack(t), c.audio) << c.what;
  }
}

TEST(CddbReply, SingleLineRepliesEndAtTheirLineEnd) {
  ReplyAssembler r;
  EXPECT_EQ(r.Add("201 peer CDD"), ReplyAssembler::State::Waiting);
  EXPECT_EQ(r.Add("BP server ready\r"), ReplyAssembler::State::Waiting);
  EXPECT_EQ(r.Add("\n"), ReplyAssembler::State::Complete);
  EXPECT_EQ(r.reply(), "201 peer CDDBP server ready\r\n");
  EXPECT_FALSE(r.multiLine());
  // A 211 greeting-like text that does not say a list follows ends at its line.
  for (const char* single : {"200 rock 0501de02 A / B\r\n", "401 not found\r\n", "202 No match\r\n",
                             "xyz\r\n", "21\r\n"}) {
    r.Reset();
    EXPECT_EQ(r.Add(single), ReplyAssembler::State::Complete) << single;
    EXPECT_EQ(r.reply(), single);
  }
  // Extra text after the line is not part of the reply.
  r.Reset();
  EXPECT_EQ(r.Add("200 ok\r\n210 stray\r\n"), ReplyAssembler::State::Complete);
  EXPECT_EQ(r.reply(), "200 ok\r\n");
}

TEST(CddbReply, ListsAreCollectedUpToTheDotLineWhateverThePieces) {
  const std::string whole =
      "211 Found inexact matches, list follows (until terminating `.')\r\n"
      "rock 0501de02 A / B\r\n"
      "jazz 0501de03 C - D\r\n"
      ".\r\n";
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    ReplyAssembler r;
    r.Reset();
    const auto first = r.Add(whole.substr(0, cut));
    EXPECT_EQ(first, ReplyAssembler::State::Waiting) << cut;
    EXPECT_EQ(r.Add(whole.substr(cut)), ReplyAssembler::State::Complete) << cut;
    EXPECT_EQ(r.reply(), whole);
    EXPECT_TRUE(r.multiLine());
  }
  ReplyAssembler r;
  r.Add("210 rock 0501de02\r\n.\r\n");
  EXPECT_EQ(r.state(), ReplyAssembler::State::Complete);
  // A reset forgets a half-read list: the next reply stands on its own.
  r.Reset();
  r.Add("210 rock 0501de02\r\nDTITLE=x\r\n");
  r.Reset();
  EXPECT_EQ(r.Add("201 ready\r\n"), ReplyAssembler::State::Complete);
  EXPECT_EQ(r.reply(), "201 ready\r\n");
}

TEST(CddbReply, AnEndlessReplyIsCut) {
  ReplyAssembler r;
  r.Add("210 rock 0501de02 entry follows\r\n");
  const std::string line = "TTITLE0=" + std::string(1000, 'x') + "\r\n";
  ReplyAssembler::State s = ReplyAssembler::State::Waiting;
  for (int i = 0; i < 1000 && s == ReplyAssembler::State::Waiting; ++i) s = r.Add(line);
  EXPECT_EQ(s, ReplyAssembler::State::TooLong);
  EXPECT_TRUE(r.reply().empty());
  EXPECT_EQ(r.Add(".\r\n"), ReplyAssembler::State::TooLong);
  // A single line without an end is cut as well.
  r.Reset();
  s = ReplyAssembler::State::Waiting;
  for (int i = 0; i < 1000 && s == ReplyAssembler::State::Waiting; ++i) s = r.Add(std::string(1000, '2'));
  EXPECT_EQ(s, ReplyAssembler::State::TooLong);
}

TEST(CddbParse, TitlesSplitIntoArtistAndAlbum) {
  const struct {
    const char *text, *artist, *title;
  } cases[] = {
      {"Artist A / Album B", "Artist A", "Album B"},
      {"Artist A/Album B", "Artist A", "Album B"},
      {"Artist A - Album B", "Artist A", "Album B"},
      {"Album B", "Album B", "Album B"},
      {"AC/DC / Back", "AC", "DC / Back"},
      {"A-B", "A-B", "A-B"},
      {"  padded  ", "padded", "padded"},
      {"", "", ""},
      {"\x83\x5c\x83\x93\x83\x4f / \x95\x5c", "\x83\x5c\x83\x93\x83\x4f", "\x95\x5c"},
  };
  for (const auto& c : cases) {
    std::string a, t;
    SplitTitle(c.text, a, t);
    EXPECT_EQ(a, c.artist) << c.text;
    EXPECT_EQ(t, c.title) << c.text;
  }
}

TEST(CddbParse, ExactAndInexactMatches) {
  std::string cat, id, title;
  ParseExactMatch("200 rock 0501de02 Artist A / Album B\r\n", cat, id, title);
  EXPECT_EQ(cat, "rock");
  EXPECT_EQ(id, "0501de02");
  EXPECT_EQ(title, "Artist A / Album B");
  ParseExactMatch("200\r\n", cat, id, title);
  EXPECT_EQ(cat + id + title, "");

  const auto m = ParseMatches(
      "211 close matches\r\nrock 0501de02 A / B\r\nmisc 0501de03 C - D\r\nblues 0501de04\r\n.\r\n");
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].Category, "rock");
  EXPECT_EQ(m[0].DiscId, "0501de02");
  EXPECT_EQ(m[0].FullTitle, "A / B");
  EXPECT_EQ(m[0].Artist, "A");
  EXPECT_EQ(m[0].Title, "B");
  EXPECT_EQ(m[1].Artist, "C");
  EXPECT_EQ(m[1].Title, "D");
  EXPECT_EQ(m[2].DiscId, "0501de04");
  EXPECT_EQ(m[2].FullTitle, "");
  EXPECT_TRUE(ParseMatches("211 none\r\n.\r\n").empty());
  EXPECT_TRUE(ParseMatches("211 cut short").empty());
}

TEST(CddbParse, EntriesFieldByField) {
  const std::string reply =
      "210 rock 0501de02 CD database entry follows (until terminating `.')\r\n"
      "# xmcd\r\n"
      "#\r\n"
      "# Revision: 7\r\n"
      "DISCID=0501de02\r\n"
      "DTITLE=Artist A / \r\n"
      "DTITLE=Album B\r\n"
      "DYEAR=1999\r\n"
      "TTITLE0=First\r\n"
      "TTITLE1=Second, \r\n"
      "TTITLE1=continued\r\n"
      "TTITLE2=\r\n"
      "EXTD=notes\r\n"
      "EXTT0=about one\r\n"
      "EXTT1=\r\n"
      "EXTT2=about three\r\n"
      "PLAYORDER=\r\n"
      ".\r\n";
  Entry e;
  ASSERT_TRUE(ParseEntry(reply, e));
  EXPECT_EQ(e.Category, "rock");
  EXPECT_EQ(e.DiscRevision, 7);
  EXPECT_EQ(e.DTitle, "Artist A / Album B");
  EXPECT_EQ(e.Artist, "Artist A");
  EXPECT_EQ(e.DiscTitle, "Album B");
  EXPECT_EQ(e.TrackTitles, (std::vector<std::string>{"First", "Second, continued", ""}));
  EXPECT_EQ(e.ExtTrackData, (std::vector<std::string>{"about one", "", "about three"}));
  EXPECT_EQ(OutcomeText(e), "Artist A / Album B\r\n3\r\nFirst\r\nSecond, continued\r\n");
}

TEST(CddbParse, BrokenEntriesGiveSafeResults) {
  Entry e;
  // Only a 210 reply holds an entry.
  for (const char* failed : {"401 rock 0501de02 No such CD entry in database\r\n", "600 Timeout", "700 Abort", "",
                             "403 Database entry is corrupt\r\n"}) {
    EXPECT_FALSE(ParseEntry(failed, e)) << failed;
    EXPECT_TRUE(e.TrackTitles.empty());
    EXPECT_TRUE(e.DTitle.empty());
  }
  // Keys inside a value, numbering gaps, a bad revision, lone CRs, LF line ends.
  ASSERT_TRUE(ParseEntry("210 misc 12345678\n# Revision: 12x\nDTITLE=x TTITLE0=no\nTTITLE0=a\rb\n"
                         "TTITLE2=skipped\nTTITLE1", e));
  EXPECT_EQ(e.Category, "misc");
  EXPECT_EQ(e.DiscRevision, 0);
  EXPECT_EQ(e.DTitle, "x TTITLE0=no");
  EXPECT_EQ(e.TrackTitles, (std::vector<std::string>{"a\rb"}));
  ASSERT_TRUE(ParseEntry("210", e));
  EXPECT_EQ(e.Category, "");
  EXPECT_EQ(OutcomeText(e), "\r\n0");
  ASSERT_TRUE(ParseEntry("210 rock x\r\n# Revision: 99999999999999\r\n.\r\n", e));
  EXPECT_EQ(e.DiscRevision, 0);
}

// The fields are taken in the order of an entry's layout, each cutting
// the entry back past its last line: a key whose lines stand before one
// taken earlier is not seen.
TEST(CddbParse, FieldsAreTakenInLayoutOrder) {
  const struct {
    const char* body;
    const char* dtitle;
    std::vector<std::string> titles;
    std::vector<std::string> ext;
    int revision;
  } cases[] = {
      {"TTITLE1=b\r\nTTITLE0=a\r\nTTITLE1=c\r\n", "", {"a", "c"}, {}, 0},
      {"TTITLE0=lost\r\nDTITLE=d\r\nTTITLE0=kept\r\n", "d", {"kept"}, {}, 0},
      {"DTITLE=lost\r\n# Revision: 5\r\n", "", {}, {}, 5},
      {"DTITLE=a\r\nTTITLE0=x\r\nDTITLE=b\r\nTTITLE0=y\r\n", "ab", {"y"}, {}, 0},
      {"TTITLE0=t\r\nEXTT0=before\r\nEXTD=e\r\nEXTT0=after\r\n", "", {"t"}, {"after"}, 0},
      {"EXTD=e\r\nTTITLE0=late\r\nEXTT0=x\r\n", "", {"late"}, {"x"}, 0},
      {"TTITLE0=a=b\r\nTTITLE00=no\r\nTTITLE1 =no\r\n TTITLE1=no\r\nTTITLE1=\r\n", "", {"a=b", ""}, {}, 0},
      {"DTITLE=the last line", "the last line.", {}, {}, 0},  // the "." follows without a line end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Entry e;
    ASSERT_TRUE(ParseEntry(std::string("210 rock 0501de02 x\r\n") + c.body + ".\r\n", e));
    EXPECT_EQ(e.DTitle, c.dtitle);
    EXPECT_EQ(e.TrackTitles, c.titles);
    EXPECT_EQ(e.ExtTrackData, c.ext);
    EXPECT_EQ(e.DiscRevision, c.revision);
  }
  // ExtractField on its own: every line of the key, the entry cut back
  // past the last of them.
  std::string entry = "A=1\r\nB=2\r\nA=3\r\nC=4\r\n";
  EXPECT_EQ(ExtractField(entry, "A="), "13");
  EXPECT_EQ(entry, "C=4\r\n");
  EXPECT_EQ(ExtractField(entry, "B="), "");
  EXPECT_EQ(entry, "C=4\r\n");
}

// A 250 KiB entry with 17,801 title lines (its time is the benchmark's).
TEST(CddbParse, AVeryLongEntryKeepsEveryTitle) {
  Entry e;
  ASSERT_TRUE(ParseEntry(cddbtest::LongEntry(cddbtest::LongEntryShape::OneLinePerTrack), e));
  ASSERT_EQ(e.TrackTitles.size(), size_t(cddbtest::kLongEntryTitleLines));
  for (int i = 0; i < cddbtest::kLongEntryTitleLines; ++i)
    ASSERT_EQ(e.TrackTitles[size_t(i)], cddbtest::LongEntryLine(i)) << i;
  EXPECT_EQ(e.Artist, "Some Artist");
  EXPECT_EQ(e.DiscRevision, 4);
  EXPECT_EQ(e.ExtTrackData.size(), 1u);  // EXTT0, then EXTT1 is missing

  ASSERT_TRUE(ParseEntry(cddbtest::LongEntry(cddbtest::LongEntryShape::ManyLinesPerTrack), e));
  ASSERT_EQ(e.TrackTitles.size(), 99u);
  std::string joined;
  for (const std::string& t : e.TrackTitles) joined += t;
  std::string expected;
  for (int i = 0; i < cddbtest::kLongEntryTitleLines; ++i) expected += cddbtest::LongEntryLine(i);
  EXPECT_EQ(joined, expected);
}

TEST(CddbCache, WrittenByteForByteAndReadBack) {
  Entry e;
  e.DTitle = "Artist A / Album B";
  e.DiscTitle = "Album B";
  e.Artist = "Artist A";
  e.Category = "rock";
  e.TrackTitles = {"One", "", "Three\r\nwith break", "\x83\x5c\x83\x93\x83\x4f"};
  const std::string text = CacheText(e);
  EXPECT_EQ(text,
            "Artist A / Album B\r\nAlbum B\r\nArtist A\r\nrock\r\nOne\r\n\r\nThree  with break\r\n"
            "\x83\x5c\x83\x93\x83\x4f\r\n");
  Entry back;
  ASSERT_TRUE(ParseCacheText(text, back));
  EXPECT_EQ(back.DTitle, e.DTitle);
  EXPECT_EQ(back.DiscTitle, e.DiscTitle);
  EXPECT_EQ(back.Artist, e.Artist);
  EXPECT_EQ(back.Category, e.Category);
  EXPECT_EQ(back.TrackTitles,
            (std::vector<std::string>{"One", "", "Three  with break", "\x83\x5c\x83\x93\x83\x4f"}));

  // Four header lines and nothing more: no titles, the header all the same.
  ASSERT_FALSE(ParseCacheText("D\r\nT\r\nA\r\nC\r\n", back));
  EXPECT_EQ(back.DTitle + back.DiscTitle + back.Artist + back.Category, "DTAC");
  // Other editors' line ends and a missing last line end.
  ASSERT_TRUE(ParseCacheText("D\nT\nA\nC\n1\n\n3", back));
  EXPECT_EQ(back.TrackTitles, (std::vector<std::string>{"1", "", "3"}));
  ASSERT_TRUE(ParseCacheText("D\rT\rA\rC\r1\r", back));
  EXPECT_EQ(back.TrackTitles, (std::vector<std::string>{"1"}));
  EXPECT_FALSE(ParseCacheText("", back));
  EXPECT_FALSE(ParseCacheText("only\r\n", back));
  EXPECT_EQ(back.DTitle, "only");
}

}  // namespace
}  // namespace dovrel::cddb
