// DeviceFs against a fake transport: the folder cache, the identity checks,
// transfers with their message sequences, delete and format.
#include "FakeDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::testing {
namespace {

using ::testing::ElementsAre;

// Every transfer test passes this message; the fake records each post, so a test can check that
// the final post carries it.
constexpr unsigned kMsg = WM_TRANSFER_PROGRESS;

// Reads the current folder the way a caller does: it asks for index 0, 1, 2 and so on until the
// library reports size -1, which marks the end. The loop has no other bound, so a library that
// never reports -1 would hang the test.
std::vector<std::string> CachedNames(FakeDevice& dev) {
  std::vector<std::string> names;
  // Sized like the caller buffers the library must respect.
  char name[256];
  int size = 0;
  for (int i = 0;; ++i) {
    dev.fs().GetFileInfoByIndex(i, name, &size);
    if (size == -1) break;
    names.push_back(name);
  }
  return names;
}

// Builds n files whose long and short names are all different, with the default size of 100. The
// tests use it to fill folders up to their limits.
std::vector<FileEntry> ManyFiles(int n) {
  std::vector<FileEntry> files;
  for (int i = 0; i < n; ++i)
    files.push_back(Entry("Track " + std::to_string(i) + ".mp3", "TRACK~" + std::to_string(i)));
  return files;
}

// --- Folder cache -----------------------------------------------------------

struct WalkCase {
  const char* what;
  std::vector<FileEntry> listing;
  std::vector<std::string> expected;
};

// A dot entry is skipped wherever it sits. Once the two dot entries have been seen, a third
// dot-named entry ends the walk, so "b" in the third case is never cached. A listing with only the
// two dots gives an empty folder.
TEST(FolderCache, DotEntriesAreSkippedAndTheThirdEndsTheWalk) {
  const WalkCase cases[] = {
      {"dots first", {Dot("."), Dot(".."), Entry("a.mp3", "A.MP3"), Entry("b.mp3", "B.MP3")},
       {"a.mp3", "b.mp3"}},
      {"dots among files", {Entry("a", "A"), Dot("."), Entry("b", "B"), Dot(".."), Entry("c", "C")},
       {"a", "b", "c"}},
      {"third dot entry", {Dot("."), Dot(".."), Entry("a", "A"), Entry(".hidden", ".HIDDEN"), Entry("b", "B")},
       {"a"}},
      {"no files", {Dot("."), Dot("..")}, {}},
  };
  for (const WalkCase& c : cases) {
    // A new fake for each case, so no cache, calls or error codes carry over from the case before.
    FakeDevice dev;
    dev.StandardPlayer();
    // Replaces A's listing exactly, dot entries included, so the refresh of A returns only this
    // case's entries.
    dev.folders["A"] = c.listing;
    ASSERT_EQ(dev.fs().Initialize(), 1) << c.what;
    EXPECT_EQ(CachedNames(dev), c.expected) << c.what;
  }
}

// The fourth argument of Entry marks the long name as valid. When it is false, the short name is
// shown even though a long name is present.
TEST(FolderCache, DisplayNameIsTheLongNameOnlyWhenItIsValid) {
  FakeDevice dev;
  dev.StandardPlayer({Entry("Long Name.mp3", "LONGNA~1.MP3", 1234, true),
                      Entry("ignored", "PLAIN.TXT", 7, false)});
  ASSERT_EQ(dev.fs().Initialize(), 1);
  char name[256];
  int size = 0;
  dev.fs().GetFileInfoByIndex(0, name, &size);
  EXPECT_STREQ(name, "Long Name.mp3");
  EXPECT_EQ(size, 1234);
  dev.fs().GetFileInfoByIndex(1, name, &size);
  EXPECT_STREQ(name, "PLAIN.TXT");
  EXPECT_EQ(size, 7);
  // Past the end, and an index whose low 16 bits are past the end.
  strcpy(name, "junk");
  // Past the end the call still returns 1, sets size to -1 and writes an empty name. CachedNames
  // depends on this.
  EXPECT_EQ(dev.fs().GetFileInfoByIndex(2, name, &size), 1);
  EXPECT_EQ(size, -1);
  EXPECT_STREQ(name, "");
  dev.fs().GetFileInfoByIndex(0x10001, name, &size);  // low 16 bits: 1
  EXPECT_STREQ(name, "PLAIN.TXT");
}

// Each name field is filled with no terminator. The expected results, 194 'L's and 16 'S's, are
// the lengths the library copies from the long and short fields when it finds no terminator.
TEST(FolderCache, UnterminatedNamesFromTheTransportAreBounded) {
  FileEntry longOne = Entry("", "", 1, true);
  std::memset(longOne.LongName, 'L', sizeof longOne.LongName);
  FileEntry shortOne = Entry("", "", 1, false);
  std::memset(shortOne.ShortName, 'S', sizeof shortOne.ShortName);
  FakeDevice dev;
  dev.StandardPlayer({longOne, shortOne});
  ASSERT_EQ(dev.fs().Initialize(), 1);
  char name[256];
  int size = 0;
  dev.fs().GetFileInfoByIndex(0, name, &size);
  EXPECT_EQ(std::string(name), std::string(194, 'L'));
  dev.fs().GetFileInfoByIndex(1, name, &size);
  EXPECT_EQ(std::string(name), std::string(16, 'S'));
}

// reportedCount replaces the real count in the listing header. A negative count, one past capacity
// and INT32_MAX must each still initialize, and they must leave every folder's cached count within
// kListingCapacity.
TEST(FolderCache, ListingCountsAreClampedToTheBuffer) {
  for (int32_t claimed : {-5, kListingCapacity + 1, INT32_MAX}) {
    FakeDevice dev;
    dev.StandardPlayer();
    dev.reportedCount = claimed;
    EXPECT_EQ(dev.fs().Initialize(), 1) << claimed;
    for (int f = 0; f < OSTREL_FOLDER_COUNT; ++f)
      EXPECT_LE(dev.fs().CachedCount(f), kListingCapacity) << claimed;
  }
}

// Adds 512 files to MUSIC. All of them are counted, and index 511, the last one, can still be read
// once MUSIC is current.
TEST(FolderCache, AFullMusicFolderStaysVisible) {
  FakeDevice dev;
  dev.StandardPlayer();
  auto& music = dev.folders["MUSIC"];
  auto files = ManyFiles(512);
  music.insert(music.end(), files.begin(), files.end());
  ASSERT_EQ(dev.fs().Initialize(), 1);
  EXPECT_EQ(dev.fs().CachedCount(OSTREL_MUSIC_FOLDER), 512);
  dev.fs().ChangeCard(OSTREL_MUSIC_FOLDER);
  EXPECT_EQ(CachedNames(dev).back(), "Track 511.mp3");
}

// Slot 4 of the root gets an invalid long name and the eight-character short name "LONGNAME". The
// folder name, and so the refresh of folder 4, comes from that short name. The call order is the
// root (empty name) first, then the six folders in index order. The count of 1 shows the dots are
// not counted.
TEST(FolderCache, InitializeTakesFolderNamesFromTheRootAndKeepsTheCurrentFolder) {
  FakeDevice dev;
  dev.StandardPlayer();
  dev.root[4] = Entry("MUSIC", "LONGNAME", 0, false);  // eight characters, no terminator
  dev.folders["LONGNAME"] = {Dot("."), Dot(".."), Entry("song.mp3", "SONG.MP3")};
  // The folder chosen before Initialize is still current after it.
  dev.fs().ChangeCard(2);
  ASSERT_EQ(dev.fs().Initialize(), 1);
  EXPECT_THAT(dev.calls, ElementsAre("refresh:", "refresh:A", "refresh:B", "refresh:C", "refresh:D",
                                     "refresh:LONGNAME", "refresh:DATA"));
  EXPECT_STREQ(dev.fs().FolderName(4), "LONGNAME");
  EXPECT_EQ(dev.fs().CurrentFolder(), 2);
  EXPECT_EQ(dev.fs().CachedCount(4), 1);
}

// There are six folders, numbered 0 to 5, so 6 is refused and folder 0 stays current. 65540 is
// 0x10004, whose low 16 bits give 4. -1 gives 0xFFFF, which is refused. Changing folder only
// switches between cached listings: it makes no transport call and leaves the cache fresh.
TEST(FolderCache, ChangeCardUsesTheLow16BitsAndNeverReReads) {
  FakeDevice dev;
  dev.StandardPlayer();
  ASSERT_EQ(dev.fs().Initialize(), 1);
  dev.calls.clear();
  EXPECT_EQ(dev.fs().ChangeCard(6), 0);
  EXPECT_EQ(dev.fs().CurrentFolder(), 0);
  EXPECT_EQ(dev.fs().ChangeCard(65540), 1);
  EXPECT_EQ(dev.fs().CurrentFolder(), 4);
  EXPECT_EQ(dev.fs().ChangeCard(-1), 0);  // 0xFFFF
  EXPECT_EQ(dev.fs().ChangeCard(5), 1);
  EXPECT_TRUE(dev.calls.empty());
  EXPECT_FALSE(dev.fs().Stale());
}

// A new library starts stale. Initialize clears the mark, and a second Initialize on a fresh cache
// makes no transport call. Close and OpenPort each set the mark again.
TEST(FolderCache, StaleMarkLifeCycle) {
  FakeDevice dev;
  dev.StandardPlayer({Entry("a.mp3", "A.MP3")});
  EXPECT_TRUE(dev.fs().Stale());  // a fresh library
  ASSERT_EQ(dev.fs().Initialize(), 1);
  EXPECT_FALSE(dev.fs().Stale());
  dev.calls.clear();
  EXPECT_EQ(dev.fs().Initialize(), 1);
  EXPECT_TRUE(dev.calls.empty()) << "nothing marked the cache stale";

  EXPECT_EQ(dev.fs().Close(), 1);
  EXPECT_TRUE(dev.fs().Stale());
  // An implied re-read reads the current folder only, and clears the mark.
  char name[256];
  int size;
  // Any index read on a stale cache first re-reads the current folder, A here, and only that
  // folder.
  dev.fs().GetFileInfoByIndex(0, name, &size);
  EXPECT_THAT(dev.calls, ElementsAre("refresh:A"));
  EXPECT_FALSE(dev.fs().Stale());

  EXPECT_EQ(dev.fs().OpenPort(), 1);
  EXPECT_TRUE(dev.fs().Stale());
  ASSERT_EQ(dev.fs().Initialize(), 1);

  // A failed implied re-read keeps the cache and the mark.
  dev.fs().Close();
  // The re-read now fails. The old name is still served, the mark stays set, and the access error
  // is recorded.
  dev.failingListings = {"A"};
  dev.fs().GetFileInfoByIndex(0, name, &size);
  EXPECT_STREQ(name, "a.mp3");
  EXPECT_TRUE(dev.fs().Stale());
  EXPECT_EQ(dev.fs().FatLastError(), FAT_ERR_ACCESS);
}

// Initialize stops at the first failing listing and returns 0. The cache stays stale, and the
// current folder is left at the one that failed, index 2 for C. The empty name in failingListings
// stands for the root, whose failure ends Initialize the same way.
TEST(FolderCache, AFailedFolderLeavesTheCacheStaleAndThatFolderCurrent) {
  FakeDevice dev;
  dev.StandardPlayer();
  dev.failingListings = {"C"};
  EXPECT_EQ(dev.fs().Initialize(), 0);
  EXPECT_TRUE(dev.fs().Stale());
  EXPECT_EQ(dev.fs().CurrentFolder(), 2);
  EXPECT_EQ(dev.fs().FatLastError(), FAT_ERR_ACCESS);

  FakeDevice rootless;
  rootless.StandardPlayer();
  rootless.failingListings = {""};
  EXPECT_EQ(rootless.fs().Initialize(), 0);
  EXPECT_TRUE(rootless.fs().Stale());
  EXPECT_EQ(rootless.fs().FatLastError(), FAT_ERR_ACCESS);
}

// 1000 units are 1024 bytes, counted in whole thousands. For example 2500 units hold 2 whole
// thousands, so free is 2048 and total is one less, 2047. 999 units hold no whole thousand, so
// both are 0. 262144000 units give 262144 × 1024 = 268435456 free. UINT32_MAX saturates at the
// largest value.
TEST(Sizes, UnitsBecomeBytes) {
  struct {
    uint32_t units;
    uint32_t total, free;
  } const cases[] = {
      {0, 0, 0},
      {999, 0, 0},  // no whole kilobyte: 0, not a wrapped 4 GB
      {1000, 1023, 1024},
      {2500, 2047, 2048},
      {262144000, 268435455, 268435456},
      {UINT32_MAX, UINT32_MAX, UINT32_MAX},  // beyond 32 bits: the largest answer
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TotalBytes(c.units), c.total) << c.units;
    EXPECT_EQ(FreeBytes(c.units), c.free) << c.units;
  }
  FakeDevice dev;
  dev.StandardPlayer();
  // 64000 units are 64 × 1024 = 65536 bytes, and the total is reported as 65535.
  dev.totalUnits = 64000;
  dev.freeUnits = 2500;
  EXPECT_EQ(dev.fs().GetTotalSize(), 65535u);  // re-reads first: the cache is stale
  EXPECT_EQ(dev.fs().GetFreeSize(), 2048u);
  EXPECT_THAT(dev.calls, ElementsAre("refresh:"));  // no folder names yet: the root slot is empty
}

// --- Identity ---------------------------------------------------------------

TEST(Identity, AnyPlayerHasTheFixedCardIdAndAnElevenCharacterName) {
  // No StandardPlayer here: identity needs only the version call. The product string is cut to its
  // first eleven characters, so "Brindle 1.0 and more" becomes "Brindle 1.0".
  FakeDevice dev;
  int id = 0;
  EXPECT_EQ(dev.fs().CheckCard(&id), 1);
  EXPECT_EQ(id, 1193046);
  EXPECT_STREQ(dev.fs().ProductName(), "Brindle 1.0");
  EXPECT_EQ(dev.fs().OpenPort(), 1);
}

// The first CheckCard succeeds while the player is connected. After disconnecting, the check
// returns 0, leaves the caller's id at 77, empties the product name and sets both error codes.
TEST(Identity, NoPlayer) {
  FakeDevice dev;
  int id = 0;
  dev.fs().CheckCard(&id);
  dev.connected = false;
  id = 77;
  EXPECT_EQ(dev.fs().CheckCard(&id), 0);
  EXPECT_EQ(id, 77);
  EXPECT_STREQ(dev.fs().ProductName(), "");
  EXPECT_EQ(dev.fs().FatLastError(), FAT_ERR_ACCESS);
  EXPECT_EQ(dev.fs().IoLastError(), IO_ERR_NO_DEVICE);

  // This library was never checked, so OpenPort alone finds the player missing.
  FakeDevice fresh;
  fresh.connected = false;
  EXPECT_EQ(fresh.fs().OpenPort(), 0);
  EXPECT_EQ(fresh.fs().IoLastError(), IO_ERR_NO_DEVICE);
  // Errors are never cleared by later success.
  fresh.connected = true;
  EXPECT_EQ(fresh.fs().OpenPort(), 1);
  EXPECT_EQ(fresh.fs().IoLastError(), IO_ERR_NO_DEVICE);
}

// --- Transfers --------------------------------------------------------------

class Transfers : public ::testing::Test {
 protected:
  // Folder A holds two files. One local file has data and the other is empty. calls is cleared so
  // that each test sees only its own transport calls.
  void SetUp() override {
    dev.StandardPlayer({Entry("song.mp3", "SONG.MP3"), Entry("Other.mp3", "OTHER.MP3")});
    dev.localFiles = {{"C:\\music\\song.mp3", 5000}, {"C:\\music\\empty.mp3", 0}};
    ASSERT_EQ(dev.fs().Initialize(), 1);
    dev.calls.clear();
  }
  FakeDevice dev;
};

TEST_F(Transfers, SendingPostsStartedProgressAndOneFinalMessage) {
  // WriteFile returns 1 once the transfer has been started. Success or failure is reported only
  // through the posted messages.
  EXPECT_EQ(dev.fs().WriteFile(nullptr, "C:\\music\\song.mp3", "new.mp3", kMsg), 1);
  EXPECT_THAT(dev.WParams(), ElementsAre(TRANSFER_STARTED, TRANSFER_PROGRESS, TRANSFER_DONE));
  EXPECT_EQ(dev.Messages().back().msg, kMsg);
  // A is re-read before the download. After a send the cache is left stale, and the transport
  // received a keep-going flag of 1.
  EXPECT_THAT(dev.calls, ElementsAre("refresh:A", "download:C:\\music\\song.mp3"));
  EXPECT_TRUE(dev.fs().Stale());
  EXPECT_EQ(*dev.flagSeen, 1);
}

TEST_F(Transfers, SendingFailuresEndInOneFailedMessage) {
  // A failed download still gives STARTED and PROGRESS first, then exactly one FAILED.
  dev.downloadResult = 0;
  EXPECT_EQ(dev.fs().WriteFile(nullptr, "C:\\music\\song.mp3", "new.mp3", kMsg), 1);
  EXPECT_THAT(dev.WParams(), ElementsAre(TRANSFER_STARTED, TRANSFER_PROGRESS, TRANSFER_FAILED));
  EXPECT_TRUE(dev.fs().Stale()) << "the transport may have changed the folder";

  FakeDevice noListing;
  noListing.StandardPlayer();
  noListing.localFiles = {{"x.mp3", 1}};
  ASSERT_EQ(noListing.fs().Initialize(), 1);
  // Here the re-read of A fails before any transfer. No PROGRESS is posted, and the download is
  // never called.
  noListing.failingListings = {"A"};
  EXPECT_EQ(noListing.fs().WriteFile(nullptr, "x.mp3", "x.mp3", kMsg), 1);
  EXPECT_THAT(noListing.WParams(), ElementsAre(TRANSFER_STARTED, TRANSFER_FAILED));
}

// Each case is refused with 0 before any message or transport call. An empty or unopenable local
// file leaves the error at 0; the other cases set FAT_ERR_INTERNAL.
TEST_F(Transfers, SendingRefusesWhatCannotSucceedBeforeTouchingThePlayer) {
  // "C:\\" plus 257 characters makes a 260-character path.
  const std::string longLocal = "C:\\" + std::string(257, 'p');
  const struct {
    const char* what;
    const char* local;
    std::string device;
    bool threads;
    int error;
  } cases[] = {
      {"empty file", "C:\\music\\empty.mp3", "song.mp3", true, 0},
      {"unopenable file", "C:\\music\\locked.mp3", "song.mp3", true, 0},
      {"no worker thread", "C:\\music\\song.mp3", "song.mp3", false, FAT_ERR_INTERNAL},
      {"over-long device name", "C:\\music\\song.mp3", std::string(260, 'n'), true, FAT_ERR_INTERNAL},
      // Refused for its length even though it cannot be opened either.
      {"over-long local path", longLocal.c_str(), "song.mp3", true, FAT_ERR_INTERNAL},
  };
  for (const auto& c : cases) {
    FakeDevice d;
    d.StandardPlayer({Entry("song.mp3", "SONG.MP3")});
    d.localFiles = {{"C:\\music\\song.mp3", 5000}, {"C:\\music\\empty.mp3", 0}};
    ASSERT_EQ(d.fs().Initialize(), 1);
    d.calls.clear();
    // Set after Initialize, so only the thread start for the transfer fails.
    d.threadsStart = c.threads;
    EXPECT_EQ(d.fs().WriteFile(nullptr, c.local, c.device.c_str(), kMsg), 0) << c.what;
    EXPECT_TRUE(d.Messages().empty()) << c.what;
    EXPECT_TRUE(d.calls.empty()) << c.what << ": the player's song.mp3 must survive";
    EXPECT_EQ(d.fs().FatLastError(), c.error) << c.what;
  }
  // 259 characters still fit.
  EXPECT_EQ(dev.fs().WriteFile(nullptr, "C:\\music\\song.mp3", std::string(259, 'n').c_str(), kMsg), 1);
}

// An exact name match deletes the old short name before the download. "SONG.mp3" differs only in
// case, so nothing is deleted.
TEST_F(Transfers, SendingReplacesTheSameNameExactly) {
  EXPECT_EQ(dev.fs().WriteFile(nullptr, "C:\\music\\song.mp3", "song.mp3", kMsg), 1);
  EXPECT_THAT(dev.calls, ElementsAre("refresh:A", "delete:SONG.MP3", "download:C:\\music\\song.mp3"));
  dev.calls.clear();
  // Case matters at this layer: "SONG.mp3" is another name.
  EXPECT_EQ(dev.fs().WriteFile(nullptr, "C:\\music\\song.mp3", "SONG.mp3", kMsg), 1);
  EXPECT_THAT(dev.calls, ElementsAre("refresh:A", "download:C:\\music\\song.mp3"));
}

// The player's own files decide, not the cache: a file of the same name put
// on the player after the folder was cached is replaced, not kept beside.
TEST_F(Transfers, SendingReplacesAFileTheCacheHasNotSeen) {
  // Added to the player after A was cached. The re-read inside WriteFile finds it, so it is
  // deleted.
  dev.folders["A"].push_back(Entry("late.mp3", "LATE.MP3", 5000));
  EXPECT_EQ(dev.fs().WriteFile(nullptr, "C:\\music\\song.mp3", "late.mp3", kMsg), 1);
  EXPECT_THAT(dev.calls, ElementsAre("refresh:A", "delete:LATE.MP3", "download:C:\\music\\song.mp3"));
  EXPECT_EQ(dev.WParams().back(), uintptr_t(TRANSFER_DONE));
}

// Room is counted in whole 16 KB clusters, the replaced file's included, and
// tested before the old copy is deleted.
TEST(SendRoom, ARefusedReplaceKeepsTheOldFile) {
  // 60000 units are 61440 bytes, 3.75 clusters, which counts as 3 whole. The 9612-byte old file
  // takes 1 cluster. 70000 bytes need 5 clusters, since 4 × 16384 = 65536, and 3 + 1 falls short.
  // In the last case, 16000 units are exactly 1 cluster while 16385 bytes need 2.
  const struct {
    const char* what;
    uint32_t freeUnits;  // 1000 units are 1024 bytes
    uint32_t oldBytes;
    uint64_t newBytes;
    bool sent;
  } cases[] = {
      // 61,440 free bytes are 3 whole clusters; the old file frees 1, the new needs 5.
      {"bytes would fit, clusters do not", 60000, 9612, 70000, false},
      {"exactly the clusters there are", 60000, 9612, 4 * 16384, true},
      {"one byte into another cluster", 60000, 9612, 4 * 16384 + 1, false},
      {"a big old file frees its clusters", 0, 5 * 16384, 5 * 16384, true},
      {"a new file on a full flash", 16000, 0, 16385, false},
  };
  for (const auto& c : cases) {
    FakeDevice dev;
    std::vector<FileEntry> files;
    if (c.oldBytes) files.push_back(Entry("song.mp3", "SONG.MP3", c.oldBytes));
    dev.StandardPlayer(files);
    dev.freeUnits = c.freeUnits;
    dev.localFiles = {{"C:\\in\\song.mp3", c.newBytes}};
    ASSERT_EQ(dev.fs().Initialize(), 1);
    dev.calls.clear();
    EXPECT_EQ(dev.fs().WriteFile(nullptr, "C:\\in\\song.mp3", "song.mp3", kMsg), 1) << c.what;
    EXPECT_EQ(dev.WParams().back(), uintptr_t(c.sent ? TRANSFER_DONE : TRANSFER_FAILED)) << c.what;
    if (!c.sent) {
      // After a refusal only the re-read happened, so the old file survives.
      EXPECT_THAT(dev.calls, ElementsAre("refresh:A")) << c.what << ": nothing deleted";
    }
  }
}

// A and DATA take at most 99 files and MUSIC 512. When a folder is full, a new name fails, while
// "Track 3.mp3", which is already there, is replaced and its download is the last call.
TEST(FolderLimits, AFullFolderTakesOnlyReplacements) {
  const struct {
    int folder;
    const char* name;
    int files;
  } cases[] = {{0, "A", 99}, {5, "DATA", 99}, {OSTREL_MUSIC_FOLDER, "MUSIC", 512}};
  for (const auto& c : cases) {
    FakeDevice dev;
    dev.StandardPlayer();
    auto files = ManyFiles(c.files);
    dev.folders[c.name].insert(dev.folders[c.name].end(), files.begin(), files.end());
    dev.localFiles = {{"in.mp3", 10}};
    ASSERT_EQ(dev.fs().Initialize(), 1);
    dev.fs().ChangeCard(c.folder);

    EXPECT_EQ(dev.fs().WriteFile(nullptr, "in.mp3", "brand new.mp3", kMsg), 1);
    EXPECT_EQ(dev.WParams().back(), uintptr_t(TRANSFER_FAILED)) << c.name;

    dev.calls.clear();
    ASSERT_EQ(dev.fs().Initialize(), 1);
    EXPECT_EQ(dev.fs().WriteFile(nullptr, "in.mp3", "Track 3.mp3", kMsg), 1);
    EXPECT_EQ(dev.WParams().back(), uintptr_t(TRANSFER_DONE)) << c.name;
    EXPECT_EQ(dev.calls.back(), "download:in.mp3") << c.name;
  }
  // A folder already past its limit refuses even a replacement, and keeps
  // the old copy.
  {
    FakeDevice dev;
    // 100 files is already over A's limit of 99. STARTED is followed straight by FAILED, and
    // nothing is deleted.
    dev.StandardPlayer(ManyFiles(100));
    dev.localFiles = {{"in.mp3", 10}};
    ASSERT_EQ(dev.fs().Initialize(), 1);
    dev.calls.clear();
    EXPECT_EQ(dev.fs().WriteFile(nullptr, "in.mp3", "Track 3.mp3", kMsg), 1);
    EXPECT_THAT(dev.WParams(), ElementsAre(TRANSFER_STARTED, TRANSFER_FAILED));
    EXPECT_THAT(dev.calls, ElementsAre("refresh:A")) << "nothing deleted";
  }
  // One below the limit takes a new name.
  FakeDevice dev;
  dev.StandardPlayer(ManyFiles(98));
  dev.localFiles = {{"in.mp3", 10}};
  ASSERT_EQ(dev.fs().Initialize(), 1);
  dev.fs().WriteFile(nullptr, "in.mp3", "brand new.mp3", kMsg);
  EXPECT_EQ(dev.WParams().back(), uintptr_t(TRANSFER_DONE));
}

TEST_F(Transfers, FetchingNeverPostsStartedAndTakesTheLastMatch) {
  // A second entry with the same display name. The fetch uploads from the later one, SONG~2.MP3.
  dev.folders["A"].push_back(Entry("song.mp3", "SONG~2.MP3"));
  // OpenPort marks the cache stale, so this Initialize reads again and picks up the added entry.
  ASSERT_EQ(dev.fs().OpenPort(), 1);
  ASSERT_EQ(dev.fs().Initialize(), 1);
  dev.calls.clear();
  EXPECT_EQ(dev.fs().ReadFile(nullptr, "song.mp3", "C:\\out\\song.mp3", kMsg), 1);
  EXPECT_THAT(dev.WParams(), ElementsAre(TRANSFER_PROGRESS, TRANSFER_DONE));
  EXPECT_THAT(dev.calls, ElementsAre("refresh:A", "upload:SONG~2.MP3:C:\\out\\song.mp3"));
  // A fetch posts no STARTED and leaves the cache fresh.
  EXPECT_FALSE(dev.fs().Stale());
}

TEST_F(Transfers, FetchingFailures) {
  // Not in the cache: no transport call at all.
  EXPECT_EQ(dev.fs().ReadFile(nullptr, "SONG.MP3", "out.mp3", kMsg), 1);
  EXPECT_THAT(dev.WParams(), ElementsAre(TRANSFER_FAILED));
  EXPECT_THAT(dev.calls, ElementsAre("refresh:A"));

  // A failed upload gives PROGRESS and then exactly one FAILED.
  FakeDevice failing;
  failing.StandardPlayer({Entry("song.mp3", "SONG.MP3")});
  ASSERT_EQ(failing.fs().Initialize(), 1);
  failing.uploadResult = 0;
  EXPECT_EQ(failing.fs().ReadFile(nullptr, "song.mp3", "out.mp3", kMsg), 1);
  EXPECT_THAT(failing.WParams(), ElementsAre(TRANSFER_PROGRESS, TRANSFER_FAILED));

  // A 300-character local path is refused with 0 before any message, even without a player set up
  // or initialized.
  FakeDevice tooLong;
  EXPECT_EQ(tooLong.fs().ReadFile(nullptr, "song.mp3", std::string(300, 'p').c_str(), kMsg), 0);
  EXPECT_EQ(tooLong.fs().FatLastError(), FAT_ERR_INTERNAL);
  EXPECT_TRUE(tooLong.Messages().empty());
}

// Runs once for sending and once for fetching.
TEST(Cancel, TheTransportSeesTheFlagAndTheTransferEndsOnce) {
  for (bool sending : {true, false}) {
    FakeDevice dev;
    dev.StandardPlayer({Entry("song.mp3", "SONG.MP3")});
    dev.localFiles = {{"in.mp3", 10}};
    ASSERT_EQ(dev.fs().Initialize(), 1);
    // Set after Initialize, so only the transfer runs on a real thread.
    dev.realThreads = true;
    std::atomic<bool> inTransport{false};
    // The fake transport spins until FileCancel clears the flag, then reports failure.
    dev.onTransfer = [&](volatile int32_t* flag) {
      inTransport = true;
      while (__atomic_load_n(const_cast<int32_t*>(flag), __ATOMIC_ACQUIRE) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return 0;  // stopped early
    };
    if (sending)
      ASSERT_EQ(dev.fs().WriteFile(nullptr, "in.mp3", "song.mp3", kMsg), 1);
    else
      ASSERT_EQ(dev.fs().ReadFile(nullptr, "song.mp3", "out.mp3", kMsg), 1);
    while (!inTransport) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    dev.fs().FileCancel();
    // Joined before reading the messages, so the worker's last post is already recorded.
    dev.JoinThreads();
    auto w = dev.WParams();
    EXPECT_EQ(std::count(w.begin(), w.end(), TRANSFER_DONE) +
                  std::count(w.begin(), w.end(), TRANSFER_FAILED),
              1);
    EXPECT_EQ(w.back(), uintptr_t(TRANSFER_FAILED));
    EXPECT_EQ(w.front(), uintptr_t(sending ? TRANSFER_STARTED : TRANSFER_PROGRESS));
  }
}

// --- Delete -----------------------------------------------------------------

TEST(DeleteList, Splitting) {
  // Names are split on '>'. Text after the last '>' is dropped, but a list with no '>' at all is
  // one name. "" gives one empty name, and ">>" leaves an empty name between its two separators.
  const struct {
    const char* list;
    std::vector<std::string> names;
  } cases[] = {
      {"one.mp3", {"one.mp3"}},
      {"one.mp3>two.mp3>", {"one.mp3", "two.mp3"}},
      {"one.mp3>trailing text", {"one.mp3"}},
      {"", {""}},
      {">", {""}},
      {"a>>b>", {"a", "", "b"}},
      {"\x95\x5C.mp3>\x83\x41.mp3>", {"\x95\x5C.mp3", "\x83\x41.mp3"}},  // trail bytes '\' and 'A'
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> got;
    EXPECT_TRUE(SplitNameList(c.list, &got)) << c.list;
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.names) << c.list;
  }
  std::vector<std::string_view> got;
  // A name of 259 characters is accepted. 260 characters are refused, whether or not a '>'
  // follows.
  EXPECT_TRUE(SplitNameList((std::string(259, 'x') + ">").c_str(), &got));
  EXPECT_FALSE(SplitNameList((std::string(260, 'x') + ">").c_str(), &got));
  EXPECT_FALSE(SplitNameList(std::string(260, 'x').c_str(), &got));
}

// Missing names are skipped; the result is 0 when nothing is deleted or a delete fails. Every
// entry with the name is deleted, as DUP and DUP~2 show. A failed delete stops the search for that
// name, so STUCK~2 is never tried.
TEST(Delete, ByNameList) {
  const struct {
    const char* list;
    int result;
    std::vector<std::string> deletes;
  } cases[] = {
      {"a.mp3>b.mp3>", 1, {"delete:A.MP3", "delete:B.MP3"}},
      {"a.mp3>missing.mp3>", 1, {"delete:A.MP3"}},
      {"b.mp3", 1, {"delete:B.MP3"}},
      {"a.mp3>b.mp3", 1, {"delete:A.MP3"}},
      {"missing.mp3>", 0, {}},
      {"dup.mp3>", 1, {"delete:DUP.MP3", "delete:DUP~2.MP3"}},
      {"stuck.mp3>", 0, {"delete:STUCK.MP3"}},  // the walk for a name ends at a failed delete
      {"..>", 1, {"delete:.."}},                // the fresh listing is searched, dot entries too
  };
  for (const auto& c : cases) {
    FakeDevice dev;
    dev.StandardPlayer({Entry("a.mp3", "A.MP3"), Entry("b.mp3", "B.MP3"), Entry("dup.mp3", "DUP.MP3"),
                        Entry("dup.mp3", "DUP~2.MP3"), Entry("stuck.mp3", "STUCK.MP3"),
                        Entry("stuck.mp3", "STUCK~2.MP3")});
    dev.undeletable = {"STUCK.MP3"};
    ASSERT_EQ(dev.fs().Initialize(), 1);
    dev.calls.clear();
    EXPECT_EQ(dev.fs().DeleteFileByName(c.list), c.result) << c.list;
    // Skips the re-read of A that comes before the deletes.
    std::vector<std::string> deletes(dev.calls.begin() + 1, dev.calls.end());
    EXPECT_EQ(deletes, c.deletes) << c.list;
    EXPECT_EQ(dev.fs().Stale(), c.result == 1) << c.list;
    EXPECT_EQ(dev.fs().FatLastError(), c.result ? 0 : FAT_ERR_INTERNAL) << c.list;
  }
}

TEST(Delete, RefusesOverLongNamesAndReportsAFailedListing) {
  FakeDevice dev;
  dev.StandardPlayer({Entry("a.mp3", "A.MP3")});
  ASSERT_EQ(dev.fs().Initialize(), 1);
  dev.calls.clear();
  // One over-long name refuses the whole list before any transport call, so a.mp3 stays on the
  // player.
  EXPECT_EQ(dev.fs().DeleteFileByName(("a.mp3>" + std::string(260, 'x') + ">").c_str()), 0);
  EXPECT_EQ(dev.fs().FatLastError(), FAT_ERR_INTERNAL);
  EXPECT_TRUE(dev.calls.empty()) << "nothing is deleted from a refused list";

  // A failing listing gives an access error, not the internal one.
  dev.failingListings = {"A"};
  EXPECT_EQ(dev.fs().DeleteFileByName("a.mp3>"), 0);
  EXPECT_EQ(dev.fs().FatLastError(), FAT_ERR_ACCESS);
}

// --- Format -----------------------------------------------------------------

TEST(Format, SuccessEmptiesTheCacheAndFailureSetsError5) {
  // A format result of 0 from the transport counts as success: the cache is stale and folder 0 is
  // empty. A nonzero result such as 7 makes Format return 0 and sets FAT_ERR_INTERNAL.
  FakeDevice dev;
  dev.StandardPlayer({Entry("a.mp3", "A.MP3")});
  ASSERT_EQ(dev.fs().Initialize(), 1);
  EXPECT_EQ(dev.fs().Format(nullptr, WM_SCAN_PROGRESS), 1);
  EXPECT_TRUE(dev.fs().Stale());
  EXPECT_EQ(dev.fs().CachedCount(0), 0);
  EXPECT_EQ(dev.fs().FatLastError(), 0);
  dev.formatResult = 7;
  EXPECT_EQ(dev.fs().Format(nullptr, WM_SCAN_PROGRESS), 0);
  EXPECT_EQ(dev.fs().FatLastError(), FAT_ERR_INTERNAL);
}

}  // namespace
}  // namespace ostrel::testing
