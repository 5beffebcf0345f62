// Audio-CD tracks in the play list: accepted from a CD-ROM drive only,
// opened through the CD reader, and a refused track shows the drive.
#include <gtest/gtest.h>

#include "FakePlayer.h"

namespace dovrel {
namespace {

using List = std::vector<std::wstring>;

// E: is a CD-ROM drive whose disc has tracks 1 and 2 playable.
class CdHost : public FakeHost {
 public:
  std::wstring cdTrack, shownDrive;
  // Only the first character is checked, in either case, so any path on drive E is taken as a
  // CD-ROM path; an empty path never is.
  bool IsOnCdRomDrive(const std::wstring& p) override { return !p.empty() && (p[0] == L'E' || p[0] == L'e'); }
  bool UseCdTrack(const std::wstring& p) override {
    // CDTrackIndex counts from zero (Track02 gives 1), so only tracks 1 and 2 are accepted;
    // Track07 gives 6 and is refused, with cdTrack and noSource left as they were.
    if (CDTrackIndex(p) > 1) return false;
    cdTrack = p, noSource = false;
    return true;
  }
  // The first three characters keep the drive root: E:\Track07.cda gives E:\.
  void ShowCdDrive(const std::wstring& p) override { shownDrive = p.substr(0, 3); }
};

class CdList : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tracks are stored as text, not MPEG or WAV data, so they can be accepted only through
    // the CD path.
    for (const wchar_t* n : {L"E:\\Track01.cda", L"E:\\Track02.cda", L"E:\\Track07.cda", L"C:\\m\\Track01.cda"})
      host.Put(n, kText);
    host.Put(L"C:\\m\\a.mp3", kMpeg);
  }
  CdHost host;
  PlayList pl{host};
};

TEST_F(CdList, TracksAreTakenFromACdRomDriveOnly) {
  const struct {
    const wchar_t* path;
    bool ok;
  } cases[] = {
      {L"E:\\Track02.cda", true}, {L"e:\\Track01.cda", false},  // not there
      {L"E:\\Track05.cda", false},                              // no such file
      {L"C:\\m\\Track01.cda", false},                           // a copy on a hard disk
  };
  for (const auto& c : cases) {
    pl.Entries.clear();
    EXPECT_EQ(pl.Add(c.path), c.ok) << c.path;
    EXPECT_EQ(pl.Entries, c.ok ? List{c.path} : List{}) << c.path;
    EXPECT_FALSE(pl.OpenCommandLineFile(c.path)) << "never from the command line: " << c.path;
  }

  // Track09 was never stored, so it is dropped, and the selection's order is kept.
  pl.BuildFromSelection(L"E:\\", {L"Track02.cda", L"Track01.cda", L"Track09.cda"});
  EXPECT_EQ(pl.Entries, (List{L"E:\\Track02.cda", L"E:\\Track01.cda"}));
  EXPECT_EQ(host.cdTrack, L"E:\\Track02.cda") << "the first entry is shown";
  pl.BuildFromSelection(L"C:\\m\\", {L"Track01.cda"});
  EXPECT_EQ(pl.Entries, (List{L"E:\\Track02.cda", L"E:\\Track01.cda"})) << "nothing taken: the old list stays";
}

TEST_F(CdList, OpeningATrackUsesTheReaderOrShowsTheDrive) {
  pl.Entries = {L"C:\\m\\a.mp3", L"E:\\Track02.cda", L"E:\\Track07.cda"};
  host.mpeg = L"C:\\m\\a.mp3";
  // Opening the CD track should reset positions exactly once, counted from this snapshot.
  const int reset = host.positionsReset;
  EXPECT_TRUE(pl.OpenTrack(1));
  EXPECT_EQ(host.cdTrack, L"E:\\Track02.cda");
  EXPECT_EQ(host.mpeg, L"") << "the file sources are cleared";
  EXPECT_FALSE(host.noSource);
  EXPECT_EQ(host.positionsReset, reset + 1);
  EXPECT_TRUE(host.shownDrive.empty());

  // Track07 is refused by UseCdTrack, so the entry fails, the drive is shown and the position
  // count does not move.
  EXPECT_FALSE(pl.OpenTrack(2));
  EXPECT_TRUE(host.noSource) << "never the previous source under this title";
  EXPECT_EQ(host.shownDrive, L"E:\\");
  EXPECT_EQ(host.positionsReset, reset + 1);
}

}  // namespace
}  // namespace dovrel
