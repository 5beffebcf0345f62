// A long play list of real MP3 files added to the real explorer as a user
// adds it: the list picked in the PC list and "+" clicked. All along, a
// thread of this test asks the program's window whether it answers. The
// 10,000 rows show while the MPEG details are still being read, and every
// row ends up with its file's size and details. Then an add is cancelled
// with its button, another cleared away with the list, and a last one is
// under way when the window is closed. The files are hard links of six
// files lame made (translist_media.sh long).
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RealDovrel.h"
#include "Screenshot.h"
#include "WindowAnswers.h"

namespace {

using namespace real_dovrel;

// The longest a window of a program at work may take to answer. A window
// that adds the files on its own thread does not answer for minutes.
constexpr double kAnswersWithinMs = 2000;

// The rows of another process's list view: their texts are read through a
// buffer in that process, where the list writes them.
class RemoteList {
 public:
  explicit RemoteList(HWND list) : list_(list) {
    DWORD pid = 0;
    GetWindowThreadProcessId(list, &pid);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process_)
      buffer_ = static_cast<char*>(
          VirtualAllocEx(process_, nullptr, sizeof(LVITEMW) + kChars * sizeof(wchar_t), MEM_COMMIT, PAGE_READWRITE));
  }
  ~RemoteList() {
    if (buffer_) VirtualFreeEx(process_, buffer_, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
  }
  bool Ready() const { return buffer_ != nullptr; }
  int Count() const { return int(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0)); }
  std::wstring Text(int row) const {
    LVITEMW item{};
    item.cchTextMax = kChars;
    item.pszText = reinterpret_cast<LPWSTR>(buffer_ + sizeof(LVITEMW));
    if (!WriteProcessMemory(process_, buffer_, &item, sizeof item, nullptr)) return L"<unwritable>";
    const LRESULT n = SendMessageW(list_, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(buffer_));
    std::wstring text(size_t(std::max<LRESULT>(n, 0)), L'\0');
    if (n > 0 && !ReadProcessMemory(process_, item.pszText, &text[0], text.size() * sizeof(wchar_t), nullptr))
      return L"<unreadable>";
    return text;
  }
  std::vector<std::wstring> Texts() const {
    std::vector<std::wstring> texts;
    for (int i = 0, n = Count(); i < n; ++i) texts.push_back(Text(i));
    return texts;
  }

 private:
  static constexpr int kChars = 1024;
  HWND list_;
  HANDLE process_ = nullptr;
  char* buffer_ = nullptr;
};

std::wstring FromUtf8(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  wide.resize(size_t(MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], int(wide.size()))));
  return wide;
}
std::string ToUtf8(const std::wstring& text) {
  std::string bytes(text.size() * 3, '\0');
  bytes.resize(size_t(
      WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &bytes[0], int(bytes.size()), nullptr, nullptr)));
  return bytes;
}

class LongListByHand : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring media = ExeFolder() + L"translist-long\\";
    pc_ = media + L"pc\\";
    ASSERT_TRUE(FileExists(pc_ + L"long.m3u")) << "translist_media.sh long runs first";
    ASSERT_EQ(FindWindowW(L"TApplication", L"Ravelin"), nullptr) << "a copy is already running";
    // What each kind of file shows, and the file sizes.
    std::ifstream details(ToUtf8(media + L"details.txt"));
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
    const std::string k = ToUtf8(kind);
    return pc_ + entry + L"[" + std::to_wstring(sizes_.at(k)) + L"]" + (withDetails ? details_.at(k) : L"");
  }
  // Rows as the add leaves them: each the entry in its place, its details
  // there or, after a cancel, maybe not yet.
  void ExpectRows(const std::vector<std::wstring>& rows, bool allDetails) const {
    ASSERT_LE(rows.size(), entries_.size());
    int wrong = 0;
    for (size_t i = 0; i < rows.size() && wrong < 5; ++i) {
      const bool right = rows[i] == Row(i, true) || (!allDetails && rows[i] == Row(i, false));
      EXPECT_TRUE(right) << "row " << i << ": " << ToUtf8(rows[i]) << "\n want " << ToUtf8(Row(i, true));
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

  // Cancelled with its button: what was added stays, and nothing more comes.
  {
    WindowAnswers answers(main_);
    Click(clear_, 5, 5);
    ASSERT_TRUE(WaitFor([&] { return list_->Count() == 0; }, 20000));
    Click(add_, 5, 5);
    ASSERT_TRUE(ProgressShows());
    Click(cancel_, 5, 5);
    ASSERT_TRUE(WaitFor([&] { return !Adding(); }, 60000)) << "the cancelled add did not end";
    RoundTrip();
    const std::vector<std::wstring> rows = list_->Texts();
    ASSERT_FALSE(rows.empty());
    ExpectRows(rows, false);
    EXPECT_TRUE(rows.size() < size_t(count) || rows.back() == Row(rows.size() - 1, false))
        << "the add ran to its end before the cancel";
    RoundTrip();
    EXPECT_EQ(list_->Texts(), rows) << "the list changed after the cancel";
    EXPECT_LT(answers.LongestMs(), kAnswersWithinMs);
  }

  // Cleared while it adds: the list stays empty.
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

}  // namespace
