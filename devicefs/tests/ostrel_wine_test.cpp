// Ostrel.dll and Parvex.dll end to end under wine: a simulated player in a
// folder, real MP3s sent and fetched under Japanese names (code page 932),
// a cancelled slow transfer, a format with bad clusters, an unplugged player.
//
// Run by wine_e2e.sh, which makes the MP3s, gives the work folder in
// BRINDLE_E2E_DIR and compares the files byte for byte afterwards.
#include <Ostrel.h>
#include <Parvex.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Msg {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

std::vector<Msg> received;

LRESULT CALLBACK RecordingProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_TRANSFER_PROGRESS || msg == WM_SCAN_PROGRESS) {
    received.push_back({msg, wp, lp});
    return 0;
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}

// A window that only receives: the caller of the library.
HWND Receiver() {
  static HWND wnd = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OstrelTestReceiver";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           wc.hInstance, nullptr);
  }();
  return wnd;
}

// Pumps messages until `done` says so or 60 seconds pass.
template <class Done>
bool PumpUntil(Done done) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > 60000) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  return true;
}

bool TransferEnded() {
  return std::any_of(received.begin(), received.end(), [](const Msg& m) {
    return m.msg == WM_TRANSFER_PROGRESS && (m.wParam == TRANSFER_DONE || m.wParam == TRANSFER_FAILED);
  });
}

std::vector<WPARAM> WParams(UINT msg) {
  std::vector<WPARAM> w;
  for (const Msg& m : received)
    if (m.msg == msg) w.push_back(m.wParam);
  return w;
}

// Sends or fetches and waits for the final message; returns its wParam.
WPARAM Transfer(bool send, const std::string& a, const std::string& b) {
  received.clear();
  int ok = send ? FATWriteFile(Receiver(), a.c_str(), b.c_str(), WM_TRANSFER_PROGRESS, 100)
                : FATReadFile(Receiver(), a.c_str(), b.c_str(), WM_TRANSFER_PROGRESS, 100);
  if (!ok) return WPARAM(-1);
  EXPECT_TRUE(PumpUntil(TransferEnded));
  auto w = WParams(WM_TRANSFER_PROGRESS);
  EXPECT_EQ(std::count(w.begin(), w.end(), TRANSFER_DONE) + std::count(w.begin(), w.end(), TRANSFER_FAILED), 1);
  return w.back();
}

std::wstring Widen(const std::string& s, UINT cp) {
  int n = MultiByteToWideChar(cp, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(cp, 0, s.c_str(), -1, &w[0], n);
  w.resize(size_t(n - 1));
  return w;
}

std::string Ansi(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
  s.resize(size_t(n - 1));
  return s;
}

// The work folder that wine_e2e.sh prepared, as it gave it.
std::wstring UnixWorkDir() {
  wchar_t buf[1024];
  DWORD n = GetEnvironmentVariableW(L"BRINDLE_E2E_DIR", buf, 1024);
  return n == 0 || n >= 1024 ? std::wstring() : std::wstring(buf, n);
}

// ... and in its DOS form.
std::wstring WorkDir() {
  const std::wstring unix = UnixWorkDir();
  if (unix.empty()) return unix;
  using ToDos = wchar_t*(CDECL*)(const char*);
  auto toDos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (!toDos || unix[0] != L'/') return unix;
  int len = WideCharToMultiByte(CP_UTF8, 0, unix.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(size_t(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, unix.c_str(), -1, &utf8[0], len, nullptr, nullptr);
  wchar_t* dos = toDos(utf8.c_str());
  std::wstring result = dos ? dos : unix;
  HeapFree(GetProcessHeap(), 0, dos);
  return result;
}

// The names the test moves: a plain one and two whose code page 932 bytes
// hold a trail byte '\' (ソ 83 5C, 表 95 5C) or an ASCII letter (ア 83 41, バ 83 6F).
const wchar_t* const kNames[] = {L"Brindle test.mp3", L"ソフト表.mp3", L"アルバム.mp3"};

uint64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return uint64_t(-1);
  return (uint64_t(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::wstring> FilesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

// What the library lists for one folder, as display names.
std::vector<std::string> Listing(int folder) {
  std::vector<std::string> names;
  EXPECT_EQ(MMCChangeCard(folder), 1);
  char name[256];
  int size = 0;
  for (int i = 0; FATGetFileInfoByIndex(i, name, &size) && size != -1; ++i) names.push_back(name);
  return names;
}

class Player : public ::testing::Test {
 protected:
  void SetUp() override {
    work = WorkDir();
    if (work.empty()) GTEST_SKIP() << "run through wine_e2e.sh";
    ASSERT_EQ(GetACP(), 932u) << "the test needs the Japanese code page";
    pc = work + L"\\pc";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::wstring folder = L"player-" + Widen(info->name(), CP_UTF8);
    player = work + L"\\" + folder;
    CreateDirectoryW(player.c_str(), nullptr);
    // Parvex is told the folder the way scripts give it: as a Unix path.
    ASSERT_TRUE(SetEnvironmentVariableW(L"BRINDLE_PLAYER_DIR", (UnixWorkDir() + L"/" + folder).c_str()));
    ASSERT_EQ(IOOpenPort(888, -1), 1);
    ASSERT_EQ(MMCActivate(-1), 1);
    ASSERT_EQ(FATInitialize(), 1);
  }
  void Set(const wchar_t* key, const wchar_t* value) {
    WritePrivateProfileStringW(L"Player", key, value, (player + L"\\parvex.ini").c_str());
  }
  std::wstring work, pc, player;
};

TEST_F(Player, ListsTheSixFolders) {
  const wchar_t* folders[] = {L"A", L"B", L"C", L"D", L"MUSIC", L"DATA"};
  for (const wchar_t* f : folders) EXPECT_TRUE(Exists(player + L"\\" + f));
  ASSERT_TRUE(CopyFileW((pc + L"\\" + kNames[0]).c_str(), (player + L"\\MUSIC\\" + kNames[0]).c_str(), FALSE));
  HANDLE h = CreateFileW((player + L"\\DATA\\README.TXT").c_str(), GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, 0, nullptr);
  DWORD put;
  WriteFile(h, "notes\r\n", 7, &put, nullptr);
  CloseHandle(h);
  CreateDirectoryW((player + L"\\C\\sub").c_str(), nullptr);

  int id = 0;
  EXPECT_EQ(MMCCheckCard(&id), 1);
  EXPECT_EQ(id, FIXED_CARD_ID);
  EXPECT_STREQ(MMCGetProductName(), "Brindle 1.0");
  IOClose();
  ASSERT_EQ(FATInitialize(), 1);
  for (int f : {0, 1, 2, 3}) EXPECT_TRUE(Listing(f).empty()) << f;
  EXPECT_EQ(Listing(4), std::vector<std::string>{"Brindle test.mp3"});
  EXPECT_EQ(Listing(5), std::vector<std::string>{"README.TXT"});
  char name[256];
  int size = 0;
  FATGetFileInfoByIndex(0, name, &size);
  EXPECT_EQ(size, 7);
  EXPECT_EQ(FATGetClusterSize(), 16384);
  EXPECT_EQ(FATGetTotalSize(), 256u * 1024 * 1024 - 1);
  const uint64_t mp3Clusters = (FileSize(pc + L"\\" + kNames[0]) + 16383) / 16384;
  EXPECT_NEAR(double(FATGetFreeSize()), double(256u * 1024 * 1024 - (mp3Clusters + 1) * 16384), 1024.0);
}

TEST_F(Player, SendsAndFetchesRealMp3sUnderJapaneseNames) {
  CreateDirectoryW((pc + L"\\back").c_str(), nullptr);
  ASSERT_EQ(MMCChangeCard(OSTREL_MUSIC_FOLDER), 1);
  for (const wchar_t* name : kNames) {
    const std::string device = Ansi(name);
    EXPECT_EQ(Transfer(true, Ansi(pc + L"\\" + name), device), WPARAM(TRANSFER_DONE)) << device;
    auto w = WParams(WM_TRANSFER_PROGRESS);
    EXPECT_EQ(w.front(), WPARAM(TRANSFER_STARTED));
    EXPECT_EQ(received[received.size() - 2].lParam, 100) << "progress reaches 100 %";
    EXPECT_EQ(FileSize(player + L"\\MUSIC\\" + name), FileSize(pc + L"\\" + name));
  }
  ASSERT_EQ(FATInitialize(), 1);
  auto listed = Listing(OSTREL_MUSIC_FOLDER);
  std::vector<std::string> expected;
  for (const wchar_t* name : kNames) expected.push_back(Ansi(name));
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);

  // Sending a name again replaces the file.
  EXPECT_EQ(Transfer(true, Ansi(pc + L"\\" + kNames[1]), Ansi(kNames[1])), WPARAM(TRANSFER_DONE));
  ASSERT_EQ(FATInitialize(), 1);
  EXPECT_EQ(Listing(OSTREL_MUSIC_FOLDER).size(), 3u);

  for (const wchar_t* name : kNames) {
    EXPECT_EQ(Transfer(false, Ansi(name), Ansi(pc + L"\\back\\" + name)), WPARAM(TRANSFER_DONE));
    auto w = WParams(WM_TRANSFER_PROGRESS);
    EXPECT_EQ(std::count(w.begin(), w.end(), TRANSFER_STARTED), 0);
  }
  // A name not on the player.
  EXPECT_EQ(Transfer(false, "missing.mp3", Ansi(pc + L"\\back\\missing.mp3")), WPARAM(TRANSFER_FAILED));
  EXPECT_FALSE(Exists(pc + L"\\back\\missing.mp3"));
  // wine_e2e.sh compares pc, the player's MUSIC folder and pc\back byte for byte.
}

// The whole of a small file.
std::string Contents(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<none>";
  char buf[256];
  DWORD got = 0;
  ReadFile(h, buf, sizeof buf, &got, nullptr);
  CloseHandle(h);
  return std::string(buf, got);
}

void PutText(const std::wstring& path, const std::string& text) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD put;
  WriteFile(h, text.data(), DWORD(text.size()), &put, nullptr);
  CloseHandle(h);
}

TEST_F(Player, AFileAddedByHandTakesNoShortNameFromTheCachedListing) {
  // Listed with short names HELLOB~1 and HELLOB~2; then a file that sorts
  // between them is put in by hand, behind the library's back.
  const std::wstring music = player + L"\\MUSIC\\";
  PutText(music + L"hello bar.mp3", "bar");
  PutText(music + L"hello big.mp3", "big");
  IOClose();
  ASSERT_EQ(FATInitialize(), 1);
  ASSERT_EQ(Listing(OSTREL_MUSIC_FOLDER).size(), 2u);
  PutText(music + L"hello bat.mp3", "bat");

  // Fetching by the cached listing still gets the file of that name.
  CreateDirectoryW((pc + L"\\short").c_str(), nullptr);
  const std::wstring fetched = pc + L"\\short\\fetched.mp3";
  ASSERT_EQ(Transfer(false, "hello big.mp3", Ansi(fetched)), WPARAM(TRANSFER_DONE));
  EXPECT_EQ(Contents(fetched), "big");

  // Sending over it replaces that file and no other.
  PutText(pc + L"\\short\\hello big.mp3", "new big");
  ASSERT_EQ(Transfer(true, Ansi(pc + L"\\short\\hello big.mp3"), "hello big.mp3"), WPARAM(TRANSFER_DONE));
  EXPECT_EQ(Contents(music + L"hello bar.mp3"), "bar");
  EXPECT_EQ(Contents(music + L"hello bat.mp3"), "bat");
  EXPECT_EQ(Contents(music + L"hello big.mp3"), "new big");
}

TEST_F(Player, DeletesByNameList) {
  ASSERT_EQ(MMCChangeCard(OSTREL_MUSIC_FOLDER), 1);
  for (const wchar_t* name : kNames)
    ASSERT_TRUE(CopyFileW((pc + L"\\" + name).c_str(), (player + L"\\MUSIC\\" + name).c_str(), FALSE));
  IOClose();
  ASSERT_EQ(FATInitialize(), 1);
  const std::string list = Ansi(kNames[1]) + ">" + Ansi(kNames[2]) + ">";
  EXPECT_EQ(FATDeleteFileByName(list.c_str()), 1);
  EXPECT_EQ(FilesIn(player + L"\\MUSIC"), std::vector<std::wstring>{kNames[0]});
  EXPECT_EQ(FATDeleteFileByName(list.c_str()), 0);
  EXPECT_EQ(FATGetLastError(), FAT_ERR_INTERNAL);
}

TEST_F(Player, CancelsASlowedTransferAndLeavesNoPartialFile) {
  Set(L"DelayMs", L"20");  // a hundred steps of 20 ms
  ASSERT_EQ(MMCChangeCard(OSTREL_MUSIC_FOLDER), 1);
  auto cancelWhenMoving = [] {
    bool moving = std::any_of(received.begin(), received.end(),
                              [](const Msg& m) { return m.wParam == TRANSFER_PROGRESS && m.lParam > 0; });
    if (moving) FATFileCancel();
    return moving;
  };

  received.clear();
  ASSERT_EQ(FATWriteFile(Receiver(), Ansi(pc + L"\\" + kNames[1]).c_str(), Ansi(kNames[1]).c_str(),
                         WM_TRANSFER_PROGRESS, 100), 1);
  ASSERT_TRUE(PumpUntil(cancelWhenMoving));
  ASSERT_TRUE(PumpUntil(TransferEnded));
  EXPECT_EQ(WParams(WM_TRANSFER_PROGRESS).back(), WPARAM(TRANSFER_FAILED));
  EXPECT_LT(received[received.size() - 2].lParam, 100);
  EXPECT_TRUE(FilesIn(player + L"\\MUSIC").empty()) << "no partial file on the player";

  // Fetching: the destination keeps what it held.
  Set(L"DelayMs", L"0");
  ASSERT_TRUE(CopyFileW((pc + L"\\" + kNames[2]).c_str(), (player + L"\\MUSIC\\" + kNames[2]).c_str(), FALSE));
  IOClose();
  ASSERT_EQ(FATInitialize(), 1);
  Set(L"DelayMs", L"20");
  const std::wstring dest = work + L"\\cancelled";
  CreateDirectoryW(dest.c_str(), nullptr);
  received.clear();
  ASSERT_EQ(FATReadFile(Receiver(), Ansi(kNames[2]).c_str(), Ansi(dest + L"\\" + kNames[2]).c_str(),
                        WM_TRANSFER_PROGRESS, 100), 1);
  ASSERT_TRUE(PumpUntil(cancelWhenMoving));
  ASSERT_TRUE(PumpUntil(TransferEnded));
  EXPECT_EQ(WParams(WM_TRANSFER_PROGRESS).back(), WPARAM(TRANSFER_FAILED));
  EXPECT_TRUE(FilesIn(dest).empty()) << "no truncated file under the real name, no temporary left";
}

TEST_F(Player, AFailedFetchNeverTruncatesTheDestination) {
  ASSERT_TRUE(CopyFileW((pc + L"\\" + kNames[0]).c_str(), (player + L"\\A\\" + kNames[0]).c_str(), FALSE));
  IOClose();
  ASSERT_EQ(FATInitialize(), 1);
  const std::wstring dest = work + L"\\kept";
  CreateDirectoryW(dest.c_str(), nullptr);
  const std::wstring target = dest + L"\\old.mp3";
  HANDLE h = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD put;
  WriteFile(h, "previous contents", 17, &put, nullptr);
  CloseHandle(h);

  Set(L"Fail", L"upload");  // breaks off half-way
  ASSERT_EQ(MMCChangeCard(0), 1);
  EXPECT_EQ(Transfer(false, Ansi(kNames[0]), Ansi(target)), WPARAM(TRANSFER_FAILED));
  EXPECT_EQ(FileSize(target), 17u);
  EXPECT_EQ(FilesIn(dest), std::vector<std::wstring>{L"old.mp3"});

  // A player file that cannot be read leaves no temporary file behind either.
  Set(L"Fail", L"");
  HANDLE lock = CreateFileW((player + L"\\A\\" + kNames[0]).c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Transfer(false, Ansi(kNames[0]), Ansi(target)), WPARAM(TRANSFER_FAILED));
  CloseHandle(lock);
  EXPECT_EQ(FilesIn(dest), std::vector<std::wstring>{L"old.mp3"});

  EXPECT_EQ(Transfer(false, Ansi(kNames[0]), Ansi(target)), WPARAM(TRANSFER_DONE));
  EXPECT_EQ(FileSize(target), FileSize(pc + L"\\" + kNames[0]));
}

TEST_F(Player, AFullPlayerRefusesAFile) {
  Set(L"Capacity", L"32K");  // two clusters: less than the MP3 needs
  ASSERT_EQ(MMCChangeCard(OSTREL_MUSIC_FOLDER), 1);
  IOClose();  // the sizes come from the next listing
  EXPECT_EQ(FATGetTotalSize(), 32767u);
  EXPECT_EQ(Transfer(true, Ansi(pc + L"\\" + kNames[0]), Ansi(kNames[0])), WPARAM(TRANSFER_FAILED));
  EXPECT_TRUE(FilesIn(player + L"\\MUSIC").empty());
}

TEST_F(Player, FormatsWithBadClusters) {
  Set(L"Capacity", L"16M");
  Set(L"BadClusters", L"3");
  ASSERT_TRUE(CopyFileW((pc + L"\\" + kNames[0]).c_str(), (player + L"\\B\\" + kNames[0]).c_str(), FALSE));
  IOClose();
  ASSERT_EQ(FATInitialize(), 1);
  EXPECT_EQ(Listing(1).size(), 1u);

  received.clear();
  EXPECT_EQ(FATFormatEX(Receiver(), WM_SCAN_PROGRESS), 1);
  ASSERT_TRUE(PumpUntil([] { return !WParams(WM_SCAN_PROGRESS).empty() && WParams(WM_SCAN_PROGRESS).back() == SCAN_DONE; }));
  ASSERT_GE(received.size(), 3u);
  EXPECT_EQ(received.front().wParam, WPARAM(SCAN_TOTAL));
  EXPECT_EQ(received.front().lParam, 1024);  // 16 MB in 16 KB clusters
  auto w = WParams(WM_SCAN_PROGRESS);
  EXPECT_EQ(std::count(w.begin(), w.end(), SCAN_BAD_CLUSTER), 3);
  LPARAM last = 0;
  for (const Msg& m : received)
    if (m.wParam == SCAN_PROGRESS) {
      EXPECT_GT(m.lParam, last);
      last = m.lParam;
    }
  EXPECT_EQ(last, 1024);
  ASSERT_EQ(FATInitialize(), 1);
  for (int f = 0; f < OSTREL_FOLDER_COUNT; ++f) EXPECT_TRUE(Listing(f).empty()) << f;

  Set(L"Fail", L"format");
  received.clear();
  EXPECT_EQ(FATScanCard(Receiver(), WM_SCAN_PROGRESS, 100), 0);
  EXPECT_EQ(FATGetLastError(), FAT_ERR_INTERNAL);
  ASSERT_TRUE(PumpUntil([] { return !received.empty(); }));
  EXPECT_EQ(received.back().wParam, WPARAM(SCAN_ERROR));
}

TEST_F(Player, AnUnpluggedPlayerIsError3) {
  Set(L"Unplugged", L"1");  // pulled out while the program runs
  int id = 0;
  EXPECT_EQ(MMCCheckCard(&id), 0);
  EXPECT_EQ(IOGetLastError(), IO_ERR_NO_DEVICE);
  EXPECT_EQ(FATGetLastError(), FAT_ERR_ACCESS);
  EXPECT_STREQ(MMCGetProductName(), "");
  EXPECT_EQ(IOOpenPort(888, -1), 0);
  EXPECT_EQ(IOGetLastError(), IO_ERR_NO_DEVICE);
  EXPECT_EQ(FATInitialize(), 0);

  Set(L"Unplugged", L"0");  // and back
  EXPECT_EQ(IOOpenPort(888, -1), 1);
  EXPECT_EQ(MMCCheckCard(&id), 1);
  EXPECT_EQ(FATInitialize(), 1);

  // Pulled out while a slowed file moves: the transfer fails, nothing half-written stays.
  Set(L"DelayMs", L"20");
  ASSERT_EQ(MMCChangeCard(OSTREL_MUSIC_FOLDER), 1);
  received.clear();
  ASSERT_EQ(FATWriteFile(Receiver(), Ansi(pc + L"\\" + kNames[0]).c_str(), Ansi(kNames[0]).c_str(),
                         WM_TRANSFER_PROGRESS, 100), 1);
  ASSERT_TRUE(PumpUntil([this] {
    bool moving = std::any_of(received.begin(), received.end(),
                              [](const Msg& m) { return m.wParam == TRANSFER_PROGRESS && m.lParam > 0; });
    if (moving) Set(L"Unplugged", L"1");
    return moving;
  }));
  ASSERT_TRUE(PumpUntil(TransferEnded));
  EXPECT_EQ(WParams(WM_TRANSFER_PROGRESS).back(), WPARAM(TRANSFER_FAILED));
  EXPECT_TRUE(FilesIn(player + L"\\MUSIC").empty());
  EXPECT_EQ(MMCCheckCard(&id), 0);
  EXPECT_EQ(IOGetLastError(), IO_ERR_NO_DEVICE);
}

TEST_F(Player, CallsKeptForCallersChangeNothing) {
  HMODULE ostrel = GetModuleHandleW(L"Ostrel.dll");
  ASSERT_NE(ostrel, nullptr);
  EXPECT_EQ(GetProcAddress(ostrel, "FATDownloadLOGO"), GetProcAddress(ostrel, "MMCActivate"));
  EXPECT_EQ(GetProcAddress(ostrel, "FATScanCardCancel"), GetProcAddress(ostrel, "FATClose"));
  FATSetFont("MS Gothic", 9, -1, 0);
  FATClose();
  FATScanCardCancel();
  EXPECT_EQ(FATDownloadLOGO(0), 1);
  EXPECT_EQ(FATFormat(), 1);
  EXPECT_EQ(FATChangeFileOrder(0, 1), 0);
  EXPECT_EQ(FATMoveFile(0, 1, 2), 0);
  EXPECT_STREQ(FATGetErrorMsg(), "");
  EXPECT_EQ(FATInitialize(), 1);
}

}  // namespace
