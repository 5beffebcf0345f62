// A long play list of real MP3 files added to the real explorer as a user
// adds it: the list picked in the PC list and "+" clicked. All along, a
// thread of this test asks the program's window whether it answers. The
// 10,000 rows show while the MPEG details are still being read, and every
// row ends up with its file's size and details. Then an add is cancelled
// with its button while its rows come, and another while its details come:
// no row comes after the cancel, and every row shown gets its details.
// Another add is cleared away with the list, and a last one is under way
// when the window is closed. A last run gives the window's thread a
// processor that busy threads share, while the add runs on another, and
// clicks, keys, Esc, the cancel button and the counts must still come
// within a steady bound; the rows shown at Esc then get their details too.
// The files are hard links of six files lame made (translist_media.sh
// long).
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ExplorerWindows.h"
#include "RealDovrel.h"
#include "Screenshot.h"
#include "WindowAnswers.h"

namespace {

using namespace real_dovrel;
using explorer_windows::HardwareClick;
using explorer_windows::Utf8;

// The longest a window of a program at work may take to answer. A window
// that adds the files on its own thread does not answer for minutes.
constexpr double kAnswersWithinMs = 2000;

std::wstring FromUtf8(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  wide.resize(size_t(MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], int(wide.size()))));
  return wide;
}

// Milliseconds until `done`, asked every 5 ms; -1 when not within
// `timeoutMs`.
double MsUntil(const std::function<bool()>& done, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  for (;;) {
    if (done()) return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (Clock::now() - start > std::chrono::milliseconds(timeoutMs)) return -1;
    Sleep(5);
  }
}

// What a rectangle of the screen shows, as a hash of its pixels.
uint64_t ScreenHash(const RECT& r) {
  const int width = r.right - r.left, height = r.bottom - r.top;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateDIBSection(mem, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  GdiFlush();
  uint64_t hash = 14695981039346656037ull;
  const auto* p = static_cast<const unsigned char*>(bits);
  for (size_t i = 0; p && i < size_t(width) * size_t(height) * 4; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return hash;
}

// Threads that keep a processor busy for as long as they live.
class BusyThreads {
 public:
  BusyThreads(int count, DWORD_PTR cpu) {
    for (int i = 0; i < count; ++i)
      threads_.emplace_back([this, cpu] {
        SetThreadAffinityMask(GetCurrentThread(), cpu);
        volatile uint32_t spin = 0;
        while (!stop_) spin = spin + 1;
      });
  }
  ~BusyThreads() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// The threads of process `pid` not in `pinned` yet, pinned: `window` to the
// processors `windowCpu`, every other to `otherCpu`. How many were.
int PinThreads(DWORD pid, DWORD window, DWORD_PTR windowCpu, DWORD_PTR otherCpu, std::set<DWORD>& pinned) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != pid || pinned.count(entry.th32ThreadID)) continue;
    HANDLE thread = OpenThread(THREAD_SET_INFORMATION | THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
    if (!thread) continue;
    if (SetThreadAffinityMask(thread, entry.th32ThreadID == window ? windowCpu : otherCpu)) {
      pinned.insert(entry.th32ThreadID);
      ++count;
    }
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return count;
}

class LongListByHand : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring media = ExeFolder() + L"translist-long\\";
    pc_ = media + L"pc\\";
    ASSERT_TRUE(FileExists(pc_ + L"long.m3u")) << "translist_media.sh long runs first";
    ASSERT_EQ(FindWindowW(L"TApplication", L"Ravelin"), nullptr) << "a copy is already running";
    // What each kind of file shows, and the file sizes.
    std::ifstream details(Utf8(media + L"details.txt"));
    std::string kind, text;
    while (details >> kind && std::getline(details, text)) {
      details_[kind] = FromUtf8(text.substr(1));
      sizes_[kind] = FileBytes(media + L"src\\" + FromUtf8(kind) + L".mp3").size();
    }
    ASSERT_EQ(details_.size(), 6u);
    const std::string m3u = FileBytes(pc_ + L"long.m3u");  // ASCII lines, each ended by CR LF
    for (size_t start = 0, end; (end = m3u.find("\r\n", start)) != std::string::npos; start = end + 2)
      entries_.push_back(FromUtf8(m3u.substr(start, end - start)));
    player_ = PlayerFolder(L"dovrel-long-", "[Player]\r\n");
    OpenOnMusicNextStart(pc_);
  }
  void TearDown() override {
    app_.reset();
    DeleteFileW((ExeFolder() + L"Dovrel.ini").c_str());
    RemoveTree(player_);
  }

  // The program's windows: the frame, the PC list once it shows the folder
  // (the albums' folder and the play list), the transfer list and the
  // transfer list's buttons: "+", clear (two to the right of it) and "×".
  void FindWindows() {
    FindPcWindows(app_->Pid(), &main_, &pcList_, 2);
    if (HasFatalFailure()) return;
    const std::vector<HWND> drawn = AllChildren(main_, L"SysListView32", LVS_OWNERDRAWFIXED);
    ASSERT_EQ(drawn.size(), 1u) << "the transfer list draws its own rows";
    rows_ = drawn[0];
    cancel_ = ChildWithText(main_, L"×");
    ASSERT_NE(rows_, nullptr);
    ASSERT_NE(cancel_, nullptr);
    RECT under;
    GetWindowRect(rows_, &under);
    auto justAbove = [&](HWND w) {
      RECT r;
      GetWindowRect(w, &r);
      return r.bottom <= under.top && r.bottom > under.top - 40;
    };
    // The add's progress, hidden until an add takes a while (the device
    // pane has a progress bar of its own).
    for (HWND p : AllChildren(main_, PROGRESS_CLASSW))
      if (justAbove(p)) progress_ = p;
    ASSERT_NE(progress_, nullptr);
    std::vector<HWND> row;  // the buttons just above the transfer list, left to right
    for (HWND b : Children(main_, L"TSpeedButton"))
      if (justAbove(b)) row.push_back(b);
    std::sort(row.begin(), row.end(), [](HWND a, HWND b) {
      RECT ra, rb;
      GetWindowRect(a, &ra);
      GetWindowRect(b, &rb);
      return ra.left < rb.left;
    });
    ASSERT_GE(row.size(), 3u);
    ASSERT_EQ(WindowText(row[0]), L"+");
    add_ = row[0];
    clear_ = row[2];
    list_ = std::make_unique<RemoteList>(rows_);
    ASSERT_TRUE(list_->Ready());
  }

  // The play list picked in the PC list, with the mouse and the keyboard.
  void PickPlayList() {
    RemoteList pc(pcList_);
    const int row = pc.Text(0) == L"long.m3u" ? 0 : 1;
    ASSERT_EQ(pc.Text(row), L"long.m3u");
    Click(pcList_, 30, 30);
    if (row == 1) Key(pcList_, VK_DOWN);
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(pcList_, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED) == row; }, 10000));
  }

  bool Adding() const { return IsWindowVisible(cancel_) || IsWindowVisible(progress_); }
  // An add shows its progress and its cancel button once it has run a while.
  bool ProgressShows() { return WaitFor([&] { return IsWindowVisible(cancel_) && IsWindowVisible(progress_); }, 30000); }

  // The caption entry `i` of the play list gets, with or without details.
  std::wstring Row(size_t i, bool withDetails) const {
    const std::wstring& entry = entries_[i];
    const std::wstring kind = entry.substr(entry.rfind(L'-') + 1, entry.size() - entry.rfind(L'-') - 5);
    const std::string k = Utf8(kind);
    return pc_ + entry + L"[" + std::to_wstring(sizes_.at(k)) + L"]" + (withDetails ? details_.at(k) : L"");
  }
  // Rows as an add shows them: each the entry in its place, with its
  // details, or, while they are read, maybe not yet.
  void ExpectRows(const std::vector<std::wstring>& rows, bool allDetails) const {
    ASSERT_LE(rows.size(), entries_.size());
    int wrong = 0;
    for (size_t i = 0; i < rows.size() && wrong < 5; ++i) {
      const bool right = rows[i] == Row(i, true) || (!allDetails && rows[i] == Row(i, false));
      EXPECT_TRUE(right) << "row " << i << ": " << Utf8(rows[i]) << "\n want " << Utf8(Row(i, true));
      wrong += !right;
    }
  }
  // The window has handled what was posted to it before now.
  void RoundTrip() {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(main_, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &result);
  }

  std::wstring pc_, player_;
  std::vector<std::wstring> entries_;
  std::map<std::string, std::wstring> details_;
  std::map<std::string, size_t> sizes_;
  std::unique_ptr<Dovrel> app_;
  std::unique_ptr<RemoteList> list_;
  HWND main_ = nullptr, pcList_ = nullptr, rows_ = nullptr, progress_ = nullptr, cancel_ = nullptr;
  HWND add_ = nullptr, clear_ = nullptr;
};

TEST_F(LongListByHand, TenThousandFilesWhileTheWindowAnswers) {
  const int count = int(entries_.size());
  ASSERT_EQ(count, 10000);
  app_ = std::make_unique<Dovrel>(L"");
  FindWindows();
  if (HasFatalFailure()) return;
  PickPlayList();
  if (HasFatalFailure()) return;

  {
    WindowAnswers answers(main_);
    Click(add_, 5, 5);
    // Every row shows while the details are still being read.
    ASSERT_TRUE(WaitFor([&] { return list_->Count() == count; }, 120000)) << list_->Count() << " rows";
    const std::wstring lastRow = list_->Text(count - 1);
    EXPECT_EQ(lastRow, Row(size_t(count - 1), false)) << "the rows came after the details";
    ASSERT_TRUE(ProgressShows());
    // For a look, half way through the details.
    WaitFor([&] { return SendMessageW(progress_, PBM_GETPOS, 0, 0) >= 750; }, 60000);
    screenshot::SaveScreenOf(main_, ExeFolder() + L"translist-long\\adding.bmp");
    ASSERT_TRUE(WaitFor([&] { return !Adding(); }, 240000)) << "the add did not end";
    EXPECT_LT(answers.LongestMs(), kAnswersWithinMs) << "asked " << answers.Asked() << " times";
    EXPECT_GT(answers.Asked(), 20);
  }
  RoundTrip();
  ExpectRows(list_->Texts(), true);
  EXPECT_EQ(list_->Count(), count);
  EXPECT_NE(ChildWithText(main_, L"10000 ﾌｧｲﾙ", kVisibleOnly), nullptr);
  screenshot::SaveScreenOf(main_, ExeFolder() + L"translist-long\\added.bmp");

  // Cancelled with its button while the rows come: no row comes after it,
  // and the rows shown all get their details, none left without them.
  {
    WindowAnswers answers(main_);
    Click(clear_, 5, 5);
    ASSERT_TRUE(WaitFor([&] { return list_->Count() == 0; }, 20000));
    Click(add_, 5, 5);
    ASSERT_TRUE(ProgressShows());
    Click(cancel_, 5, 5);
    // The cancel takes effect at once: its button goes, the rows stop.
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(cancel_); }, 10000)) << "the cancel button stayed";
    const int shown = list_->Count();
    ASSERT_GT(shown, 0);
    const bool halfMade = list_->Text(shown - 1) == Row(size_t(shown - 1), false);
    EXPECT_TRUE(shown < count || halfMade) << "the add ran to its end before the cancel";
    const double ended = MsUntil([&] { return !Adding(); }, 240000);
    ASSERT_GE(ended, 0) << "the cancelled add did not end";
    std::printf("cancelled with %d rows shown: their details in %.0f ms\n", shown, ended);
    RoundTrip();
    const std::vector<std::wstring> rows = list_->Texts();
    EXPECT_EQ(int(rows.size()), shown) << "the rows changed after the cancel";
    ExpectRows(rows, true);
    RoundTrip();
    EXPECT_EQ(list_->Texts(), rows) << "the list changed after the cancelled add ended";
    EXPECT_LT(answers.LongestMs(), kAnswersWithinMs);
  }

  // Cancelled while the details come, every row shown: all of them get
  // their details.
  {
    WindowAnswers answers(main_);
    Click(clear_, 5, 5);
    ASSERT_TRUE(WaitFor([&] { return list_->Count() == 0; }, 20000));
    Click(add_, 5, 5);
    ASSERT_TRUE(WaitFor([&] { return list_->Count() == count; }, 120000)) << list_->Count() << " rows";
    ASSERT_EQ(list_->Text(count - 1), Row(size_t(count - 1), false)) << "the details came before the cancel";
    ASSERT_TRUE(ProgressShows());
    Click(cancel_, 5, 5);
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(cancel_); }, 10000)) << "the cancel button stayed";
    const double ended = MsUntil([&] { return !Adding(); }, 240000);
    ASSERT_GE(ended, 0) << "the cancelled add did not end";
    std::printf("cancelled with the details under way: the rest in %.0f ms\n", ended);
    RoundTrip();
    const std::vector<std::wstring> rows = list_->Texts();
    EXPECT_EQ(int(rows.size()), count);
    ExpectRows(rows, true);
    EXPECT_NE(ChildWithText(main_, L"10000 ﾌｧｲﾙ", kVisibleOnly), nullptr);
    EXPECT_LT(answers.LongestMs(), kAnswersWithinMs);
  }

  // Cleared while it adds: the list stays empty.
  Click(clear_, 5, 5);
  ASSERT_TRUE(WaitFor([&] { return list_->Count() == 0; }, 20000));
  Click(add_, 5, 5);
  ASSERT_TRUE(ProgressShows());
  Click(clear_, 5, 5);
  ASSERT_TRUE(WaitFor([&] { return !Adding() && list_->Count() == 0; }, 60000)) << list_->Count() << " rows";
  RoundTrip();
  EXPECT_EQ(list_->Count(), 0);
  EXPECT_NE(ChildWithText(main_, L"0 ﾌｧｲﾙ", kVisibleOnly), nullptr);

  // Closed while it adds: the program ends.
  Click(add_, 5, 5);
  ASSERT_TRUE(ProgressShows());
  EXPECT_TRUE(app_->Close(main_)) << "the program did not end";
  EXPECT_EQ(app_->ExitCode(), 0u);
  EXPECT_EQ(FindBox(L"", app_->Pid()), nullptr);
}


// The add's thread finds the files faster than the window, whose processor
// busy threads share, shows them: the window still takes input, paints and
// serves its timers within a steady bound, since it applies the news in
// bounded slices at a timer's turn. A window that applied all the news
// pending at each of the thread's wake-ups (posted messages, served before
// input, painting and timers) kept the cancel button hidden, the counts
// unpainted and a click waiting until the last row was in.
TEST_F(LongListByHand, InputTakesEffectWhileALongAddRunsBesideBusyWork) {
  // Within this long, whatever runs beside the window; a window that is
  // slow for want of a processor answers in well under half of it.
  constexpr double kWithinMs = 2000;
  constexpr int kWaitMs = 5000;  // how long a reading waits to tell how late it came
  // A tall window, its lower panes with room for a dozen rows.
  const std::wstring ini = ExeFolder() + L"Dovrel.ini";
  for (const auto& [key, value] : {std::pair<const wchar_t*, const wchar_t*>{L"Placement.Left", L"0"},
                                   {L"Placement.Top", L"0"}, {L"Placement.Width", L"1000"},
                                   {L"Placement.Height", L"960"}, {L"Panel2.Height", L"200"}})
    WritePrivateProfileStringW(L"Main", key, value, ini.c_str());
  app_ = std::make_unique<Dovrel>(L"");
  FindWindows();
  if (HasFatalFailure()) return;
  PickPlayList();
  if (HasFatalFailure()) return;

  // The window's thread on one processor, with four busy threads; the add's
  // thread (and the program's other threads) on another.
  DWORD_PTR mine = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &mine, &system));
  std::vector<DWORD_PTR> cpus;
  for (DWORD_PTR bit = 1; bit && cpus.size() < 2; bit <<= 1)
    if (mine & bit) cpus.push_back(bit);
  ASSERT_FALSE(cpus.empty());
  const DWORD_PTR windowCpu = cpus[0], addCpu = cpus.back();
  if (cpus.size() < 2) std::printf("one processor only: the add's thread shares the window's\n");
  const DWORD windowThread = GetWindowThreadProcessId(main_, nullptr);
  std::set<DWORD> pinned;
  ASSERT_GE(PinThreads(app_->Pid(), windowThread, windowCpu, addCpu, pinned), 1);
  ASSERT_TRUE(pinned.count(windowThread));
  BusyThreads busy(4, windowCpu);
  SetForegroundWindow(main_);
  const HWND list = rows_;
  auto selected = [&] { return int(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)); };
  HWND count = nullptr;  // the row count's label: "N ﾌｧｲﾙ"
  for (HWND label : AllChildren(main_, L"TLabel"))
    if (ControlText(label) == L"0 ﾌｧｲﾙ") count = label;
  ASSERT_NE(count, nullptr);

  // The progress and "×" show once the add has run 300 ms: watched from
  // the click on while the rest is tried.
  std::atomic<double> cross{-1};
  std::atomic<bool> watched{false};
  Click(add_, 5, 5);
  std::thread watch([&] {
    const double ms = MsUntil([&] { return watched || (IsWindowVisible(cancel_) && IsWindowVisible(progress_)); },
                              kWaitMs);
    if (!watched) cross = ms;
  });
  struct Joined {
    std::atomic<bool>& done;
    std::thread& thread;
    ~Joined() {
      done = true;
      if (thread.joinable()) thread.join();
    }
  } joined{watched, watch};
  // The add's thread, made by the window's, first runs where that one does.
  const double pinnedAfter =
      MsUntil([&] { return PinThreads(app_->Pid(), windowThread, windowCpu, addCpu, pinned) > 0; }, 10000);
  ASSERT_GE(pinnedAfter, 0) << "the add made no thread";

  // The rows and their count paint as they come.
  ASSERT_TRUE(WaitFor([&] { return list_->Count() >= 100; }, 60000)) << list_->Count() << " rows";
  ASSERT_LT(list_->Count(), 10000) << "the rows were in before the checks";
  RECT label;
  GetWindowRect(count, &label);
  const uint64_t shown = ScreenHash(label);
  const double painted = MsUntil([&] { return ScreenHash(label) != shown; }, kWaitMs);
  EXPECT_GE(painted, 0) << "the row count was not painted again";
  EXPECT_LE(painted, kWithinMs) << "the row count was painted again after " << painted << " ms";

  // A click on a row, posted as the tests post clicks, and the key Down:
  // each moves the selection.
  const int top = int(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
  ASSERT_GE(int(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0)), 6) << "the list shows too few rows";
  RECT r = list_->ItemRect(top);
  Click(list, 20, (r.top + r.bottom) / 2);
  const double click = MsUntil([&] { return selected() == top; }, kWaitMs);
  Key(list, VK_DOWN);
  const double down = MsUntil([&] { return selected() == top + 1; }, kWaitMs);
  // A click of the mouse, behind whatever was posted to the window.
  r = list_->ItemRect(top + 2);
  HardwareClick(list, 20, (r.top + r.bottom) / 2);
  const double hardware = MsUntil([&] { return selected() == top + 2; }, kWaitMs);
  const bool stillAdding = list_->Count() < 10000;
  for (const auto& [what, ms] : {std::pair<const char*, double>{"a click", click}, {"the key Down", down},
                                 {"a click of the mouse", hardware}}) {
    EXPECT_GE(ms, 0) << what << " did not take effect";
    EXPECT_LE(ms, kWithinMs) << what << " took effect after " << ms << " ms";
  }
  EXPECT_TRUE(stillAdding) << "the rows were in before the checks";

  // Esc cancels the add: its button goes, and no row comes after.
  Key(list, VK_ESCAPE);
  constexpr double kStillMs = 200;  // the rows must stay as they are this long
  int lastRows = -1;
  double lastChange = 0;  // when the rows or the button last changed
  const double esc = MsUntil(
      [&] {
        const double now =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
        const int rows = list_->Count();
        if (rows != lastRows || IsWindowVisible(cancel_)) {
          lastRows = rows;
          lastChange = now;
        }
        return now - lastChange >= kStillMs;
      },
      kWaitMs) - kStillMs;
  EXPECT_GE(esc, 0) << "Esc did not stop the add";
  EXPECT_LE(esc, kWithinMs) << "Esc stopped the add after " << esc << " ms";
  watched = true;
  watch.join();
  EXPECT_GE(cross.load(), 0) << "the cancel button did not show";
  EXPECT_LE(cross.load(), kWithinMs) << "the cancel button showed after " << cross.load() << " ms";
  RoundTrip();
  const int rows = list_->Count();
  EXPECT_LT(rows, 10000);
  // The rows shown get their details, and no row comes.
  EXPECT_TRUE(WaitFor([&] { return !Adding(); }, 240000)) << "the cancelled add did not end";
  RoundTrip();
  EXPECT_EQ(list_->Count(), rows) << "rows came after the add was cancelled";
  ExpectRows(list_->Texts(), true);
  std::printf("thread pinned after %.0f ms; cancel button %.0f ms, count painted %.0f ms, click %.0f ms, Down %.0f ms, "
              "mouse %.0f ms, Esc %.0f ms; %d rows\n",
              pinnedAfter, cross.load(), painted, click, down, hardware, esc, rows);
  EXPECT_TRUE(app_->Close(main_)) << "the program did not end";
  EXPECT_EQ(FindBox(L"", app_->Pid()), nullptr);
}

}  // namespace
