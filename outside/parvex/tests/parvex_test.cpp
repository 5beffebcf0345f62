// The simulated player's own rules: 8.3 short names, folder names, settings.
#include "PlayerFolder.h"
#include "Settings.h"
#include "test_doubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace parvex {
namespace {

TEST(ShortNames, EightThreeNamesKeepTheirNameOthersGetANumberedOne) {
  const struct {
    const wchar_t* longName;
    std::vector<std::string> taken;
    const char* expected;
  } cases[] = {
      {L"README.TXT", {}, "README.TXT"},
      {L"readme.txt", {}, "README.TXT"},
      {L"readme.txt", {"README.TXT"}, "README~1.TXT"},
      {L"NOEXT", {}, "NOEXT"},
      {L"Hello Brindle.mp3", {}, "HELLOB~1.MP3"},
      {L"Hello Brindle.mp3", {"HELLOB~1.MP3"}, "HELLOB~2.MP3"},
      {L"Track.1.final.mpeg", {}, "TRACK1~1.MPE"},
      {L"a+b=c.mp3", {}, "A_B_C~1.MP3"},
      {L"ソフト表.mp3", {}, "____~1.MP3"},
      {L".profile", {}, "PROFIL~1"},
      {L"NINECHARS.TXT", {}, "NINECH~1.TXT"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ShortNameFor(c.longName, c.taken), c.expected) << c.expected;

  // Past nine collisions the base gives way to the longer number.
  std::vector<std::string> taken;
  for (int n = 1; n <= 9; ++n) taken.push_back("HELLOB~" + std::to_string(n) + ".MP3");
  EXPECT_EQ(ShortNameFor(L"Hello Brindle.mp3", taken), "HELLO~10.MP3");
}

TEST(Folders, RootNamesAreFoundBlankPaddedAndInAnyCase) {
  const struct {
    const char* name;
    int length;
    int folder;
  } cases[] = {
      {"A       ", 8, 0}, {"d", 8, 3}, {"MUSIC   ", 8, 4}, {"music", 5, 4}, {"DATA", 8, 5},
      {"MUSICAL ", 8, -1}, {"", 8, -1}, {"MUSIC", 3, -1}, {"DATAXXXXX", 8, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FindFolder(c.name, c.length), c.folder) << c.name;
  EXPECT_EQ(FindFolder(nullptr, 8), -1);
}

TEST(Settings, SizesAndFailingCalls) {
  const struct {
    const wchar_t* text;
    bool ok;
    uint64_t bytes;
  } sizes[] = {
      {L"1234", true, 1234}, {L"64K", true, 65536}, {L" 256m ", true, 256u << 20},
      {L"1G", true, 1u << 30}, {L"", false, 0}, {L"12Q", false, 0}, {L"M", false, 0},
      {L"99999999999999999999", false, 0},
  };
  for (const auto& c : sizes) {
    uint64_t got = 0;
    EXPECT_EQ(ParseSize(c.text, &got), c.ok) << c.bytes;
    if (c.ok) {
      EXPECT_EQ(got, c.bytes);
    }
  }
  Settings s;
  s.failing = ParseCalls(L"upload, Format,bogus");
  EXPECT_TRUE(s.Fails(Call::Upload));
  EXPECT_TRUE(s.Fails(Call::Format));
  EXPECT_FALSE(s.Fails(Call::Download));
  EXPECT_TRUE(s.Answers(Call::Version));
  s.unplugged = true;
  EXPECT_FALSE(s.Answers(Call::Version));
}

TEST(Capacity, UnitsAreThousandPer1024Bytes) {
  EXPECT_EQ(ToUnits(1024), 1000u);
  EXPECT_EQ(ToUnits(256u << 20), 262144000u);
  EXPECT_EQ(ToUnits(uint64_t(1) << 40), 0xFFFFFFFFu);
  EXPECT_EQ(ClusterBytes(0), 0u);
  EXPECT_EQ(ClusterBytes(1), 16384u);
  EXPECT_EQ(ClusterBytes(16385), 32768u);
}

// A path for the library's ANSI arguments.
std::string AnsiPath(const std::wstring& w) {
  char buf[MAX_PATH * 2];
  const int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, buf, sizeof buf, nullptr, nullptr);
  return n > 0 ? std::string(buf) : std::string();
}

// A player folder of the test's own, removed with everything in it.
class TempPlayer {
 public:
  explicit TempPlayer(const wchar_t* name) {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    dir = std::wstring(tmp) + name + std::to_wstring(GetCurrentProcessId());
    Remove();
    EXPECT_TRUE(EnsurePlayerFolder(dir));
  }
  ~TempPlayer() { Remove(); }
  std::wstring File(int folder, const std::wstring& name) const { return FolderPath(dir, folder) + L"\\" + name; }
  void Put(int folder, const std::wstring& name, const char* bytes = "abc") const {
    HANDLE h = CreateFileW(File(folder, name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD put;
    WriteFile(h, bytes, DWORD(strlen(bytes)), &put, nullptr);
    CloseHandle(h);
  }
  // Short name by file name, as the folder lists now.
  std::map<std::wstring, std::string> ShortNames(int folder) const {
    std::map<std::wstring, std::string> out;
    for (const DeviceFile& f : ListFiles(dir, folder))
      out[f.hostPath.substr(f.hostPath.find_last_of(L'\\') + 1)] = f.entry.ShortName;
    return out;
  }
  std::wstring dir;

 private:
  void Remove() const {
    std::wstring root = ExtendedPath(dir);
    for (int f = 0; f < kFolderCount; ++f) {
      WIN32_FIND_DATAW fd;
      HANDLE h = FindFirstFileW((FolderPath(dir, f) + L"\\*").c_str(), &fd);
      if (h != INVALID_HANDLE_VALUE) {
        do {
          if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW(File(f, fd.cFileName).c_str());
        } while (FindNextFileW(h, &fd));
        FindClose(h);
      }
      RemoveDirectoryW((FolderPath(dir, f) + L"\\sub").c_str());
      RemoveDirectoryW(FolderPath(dir, f).c_str());
    }
    DeleteFileW((root + L"\\" + kShortNameIndex).c_str());
    RemoveDirectoryW(root.c_str());
  }
};

TEST(Listing, AFolderShowsItsFilesWithShortAndLongNames) {
  TempPlayer player(L"parvex-listing-test");
  const wchar_t* names[] = {L"README.TXT", L"notes.txt", L"Long name.mp3", L"Long names.mp3",
                            L".parvex-1-2.part"};
  for (const wchar_t* n : names) player.Put(5, n);
  CreateDirectoryW((FolderPath(player.dir, 5) + L"\\sub").c_str(), nullptr);

  auto files = ListFiles(player.dir, 5);
  ASSERT_EQ(files.size(), 4u) << "no sub-folders, no partial files";
  const struct {
    const char* shortName;
    const char* longName;
  } expected[] = {{"LONGNA~1.MP3", "Long name.mp3"},
                  {"LONGNA~2.MP3", "Long names.mp3"},
                  {"README.TXT", nullptr},  // its own short name: no long name
                  {"NOTES.TXT", "notes.txt"}};
  for (size_t i = 0; i < 4; ++i) {
    const FileEntry& e = files[i].entry;
    EXPECT_STREQ(e.ShortName, expected[i].shortName);
    EXPECT_EQ(e.LongNameValid, expected[i].longName ? 1 : 0) << e.ShortName;
    if (expected[i].longName) {
      EXPECT_STREQ(e.LongName, expected[i].longName);
    }
    EXPECT_EQ(e.Size, 3u);
  }
  EXPECT_EQ(std::string(files[0].entry.RawShortName, 8), "LONGNA~1");
  EXPECT_EQ(std::string(files[3].entry.RawShortName, 8), "NOTES   ");
}

TEST(ShortNames, AFileKeepsItsShortNameForLifeAndNewFilesGetUnusedOnes) {
  TempPlayer player(L"parvex-stable-test");
  player.Put(4, L"hello bar.mp3");
  player.Put(4, L"hello big.mp3");
  auto names = player.ShortNames(4);
  EXPECT_EQ(names[L"hello bar.mp3"], "HELLOB~1.MP3");
  EXPECT_EQ(names[L"hello big.mp3"], "HELLOB~2.MP3");

  // A file put in by hand that sorts first takes no name from the others.
  player.Put(4, L"hello bat.mp3");
  player.Put(4, L"HELLO.MP3");
  names = player.ShortNames(4);
  EXPECT_EQ(names[L"hello bar.mp3"], "HELLOB~1.MP3");
  EXPECT_EQ(names[L"hello big.mp3"], "HELLOB~2.MP3");
  EXPECT_EQ(names[L"hello bat.mp3"], "HELLOB~3.MP3");
  EXPECT_EQ(names[L"HELLO.MP3"], "HELLO.MP3");

  // A gone file's short name is not given to another file ...
  DeleteFileW(player.File(4, L"hello big.mp3").c_str());
  EXPECT_EQ(player.ShortNames(4).count(L"hello big.mp3"), 0u);
  player.Put(4, L"hello bin.mp3");
  names = player.ShortNames(4);
  EXPECT_EQ(names[L"hello bin.mp3"], "HELLOB~4.MP3");
  EXPECT_EQ(names[L"hello bar.mp3"], "HELLOB~1.MP3");
  // ... but a file that comes back under its own name takes it again.
  player.Put(4, L"hello big.mp3");
  EXPECT_EQ(player.ShortNames(4)[L"hello big.mp3"], "HELLOB~2.MP3");
  // Folders keep their own names: the same name elsewhere starts at ~1.
  player.Put(5, L"hello big.mp3");
  EXPECT_EQ(player.ShortNames(5)[L"hello big.mp3"], "HELLOB~1.MP3");

  // A damaged index gives names afresh, without failing the listing.
  const std::wstring index = ExtendedPath(player.dir) + L"\\" + kShortNameIndex;
  for (const char* damage : {"\xff\xfe\t\t\n4\tL\t\t\n9\tL\tX.MP3\tx.mp3\n4\tQ\tA.MP3\ta.mp3",
                             "4\tL\tCON\tcon\n4\tL\tLONG~NAME.MP3.MP3\tbad.mp3\n"}) {
    HANDLE h = CreateFileW(index.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD put;
    WriteFile(h, damage, DWORD(strlen(damage)), &put, nullptr);
    CloseHandle(h);
    names = player.ShortNames(4);
    ASSERT_EQ(names.size(), 5u);
    std::vector<std::string> shorts;
    for (auto& n : names) shorts.push_back(n.second);
    std::sort(shorts.begin(), shorts.end());
    EXPECT_EQ(std::unique(shorts.begin(), shorts.end()), shorts.end()) << "short names are unique";
  }

  // After a format every name may be given again.
  ForgetShortNames(player.dir);
  for (const wchar_t* n : {L"hello bar.mp3", L"hello bat.mp3", L"hello big.mp3", L"hello bin.mp3"})
    DeleteFileW(player.File(4, n).c_str());
  player.Put(4, L"hello new.mp3");
  EXPECT_EQ(player.ShortNames(4)[L"hello new.mp3"], "HELLON~1.MP3");
}

TEST(Names, OnlyNamesAFatLongNameCanHoldAreOnThePlayer) {
  const struct {
    const wchar_t* name;
    bool fat;
  } cases[] = {
      {L"song.mp3", true}, {L"ソフト表.mp3", true}, {L" leading blank.mp3", true}, {L"a.b.c", true},
      {L"COM10.mp3", true}, {L"CONSOLE.txt", true}, {L"nul1", true}, {L"con.mp3x", false},
      {L"", false}, {L"..\\..\\x.mp3", false}, {L"a/b.mp3", false}, {L"a:b.mp3", false},
      {L"what?.mp3", false}, {L"star*.mp3", false}, {L"q\"uote.mp3", false}, {L"<x>.mp3", false},
      {L"pipe|.mp3", false}, {L"tab\t.mp3", false}, {L"ctl\x01.mp3", false}, {L"trail.", false},
      {L"trail ", false}, {L".", false}, {L"..", false}, {L"NUL", false}, {L"nul", false},
      {L"Con.mp3", false}, {L"COM1", false}, {L"com9.txt", false}, {L"LPT1 .mp3", false},
      {L"AUX.tar.gz", false}, {L"PRN", false}, {L"COM\u00b9.mp3", false}, {L"CONIN$", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsFatLongName(c.name), c.fat) << static_cast<int>(wcslen(c.name));
  EXPECT_TRUE(IsFatLongName(std::wstring(255, L'a')));
  EXPECT_FALSE(IsFatLongName(std::wstring(256, L'a')));
}

TEST(Names, HostPathsAreOpenedAsTheyStand) {
  EXPECT_EQ(ExtendedPath(L"C:\\player\\"), L"\\\\?\\C:\\player");
  EXPECT_EQ(ExtendedPath(L"C:\\player\\.\\x\\..\\MUSIC"), L"\\\\?\\C:\\player\\MUSIC");
  EXPECT_EQ(ExtendedPath(L"\\\\server\\share\\player"), L"\\\\?\\UNC\\server\\share\\player");
  EXPECT_EQ(ExtendedPath(L"\\\\?\\C:\\a"), L"\\\\?\\C:\\a");
  EXPECT_EQ(FolderPath(L"C:\\p", 4), L"\\\\?\\C:\\p\\MUSIC");

  // A file whose name Windows would otherwise shorten or take for a device
  // is never made or opened by the player: the folder path stays literal.
  TempPlayer player(L"parvex-paths-test");
  player.Put(5, L"plain.txt");
  auto files = ListFiles(player.dir, 5);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].hostPath.compare(0, 4, L"\\\\?\\"), 0);
  EXPECT_NE(GetFileAttributesW(files[0].hostPath.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The DLL as Ostrel calls it, over a player folder that the host filled
// with names a FAT volume cannot hold (see make_hostile_player.sh).
TEST(Names, HostNamesAFatVolumeCannotHoldAreNeitherListedNorReached) {
  wchar_t unix[MAX_PATH];
  ASSERT_GT(GetEnvironmentVariableW(L"BRINDLE_HOSTILE_PLAYER", unix, MAX_PATH), 0u) << "no fixture";
  std::wstring dos = L"Z:" + std::wstring(unix);
  for (wchar_t& c : dos)
    if (c == L'/') c = L'\\';
  ASSERT_NE(GetFileAttributesW((dos + L"\\x.mp3").c_str()), INVALID_FILE_ATTRIBUTES);
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_DIR", (std::wstring(unix) + L"/player").c_str());
  // The stand-in as built, from the doubles' folder.
  HMODULE dll = LoadLibraryW((testdoubles::Folder() + L"Parvex.dll").c_str());
  ASSERT_NE(dll, nullptr);
  auto refresh = reinterpret_cast<int(__cdecl*)(FolderListing*, const char*, int, int)>(
      reinterpret_cast<void*>(GetProcAddress(dll, "dll_fn_refresh_device")));
  auto remove = reinterpret_cast<int(__cdecl*)(const char*, int)>(
      reinterpret_cast<void*>(GetProcAddress(dll, "dll_fn_delete_file")));
  auto upload = reinterpret_cast<int(__cdecl*)(HWND, const char*, const char*, UINT, volatile int32_t*, int)>(
      reinterpret_cast<void*>(GetProcAddress(dll, "dll_fn_upload_file")));
  auto format = reinterpret_cast<int(__cdecl*)(HWND, UINT, int)>(
      reinterpret_cast<void*>(GetProcAddress(dll, "dll_fn_format_deviceEX")));
  ASSERT_TRUE(refresh && remove && upload && format);

  auto listing = std::make_unique<FolderListing>();
  ASSERT_EQ(refresh(listing.get(), "MUSIC   ", 8, 1000), 1);
  ASSERT_EQ(listing->Count, 3) << "only ok.mp3 beside the dot entries";
  EXPECT_STREQ(listing->Entries[2].ShortName, "OK.MP3");

  // Short names the hostile files could have had reach nothing.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::string fetched = AnsiPath(std::wstring(temp) + L"parvex-fetched.bin");
  for (const char* guess : {"NUL", "COM1", "CON.MP3", "X.MP3", "__~1.MP3", "A_B~1.MP3", "TRAIL", "WHAT_~1.MP3",
                            "..\\..\\X.MP3", "A:B.MP3"}) {
    EXPECT_EQ(upload(nullptr, guess, fetched.c_str(), 0, nullptr, 1000), 0) << guess;
    EXPECT_NE(remove(guess, 1000), 0) << guess;
  }
  EXPECT_EQ(upload(nullptr, "OK.MP3", fetched.c_str(), 0, nullptr, 1000), 1);
  DeleteFileW((std::wstring(temp) + L"parvex-fetched.bin").c_str());

  // A format empties the player and nothing beside it.
  EXPECT_EQ(format(nullptr, 0, 1000), 0);
  ASSERT_EQ(refresh(listing.get(), "MUSIC   ", 8, 1000), 1);
  EXPECT_EQ(listing->Count, 2);
  EXPECT_NE(GetFileAttributesW((dos + L"\\x.mp3").c_str()), INVALID_FILE_ATTRIBUTES);
  FreeLibrary(dll);
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_DIR", nullptr);
}

}  // namespace
}  // namespace parvex
