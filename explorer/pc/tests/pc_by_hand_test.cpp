// The PC pane of the real explorer as its users meet it, code page 932: a
// file mask typed into the filter combo, applied by Enter and by leaving
// the combo; and the folder tree, which shows from its left edge at start
// and after a click on one of its folders. Driven from outside through the
// program's own windows; the window at start is saved for a look
// (pc-tree-at-start.bmp beside the test).
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "RealDovrel.h"
#include "Screenshot.h"

namespace {

using namespace real_dovrel;

// The settings of the next start: the PC pane on `folder`, the tree
// `treeWidth` pixels wide.
void OpenOnFolderNextStart(const std::wstring& folder, int treeWidth = 150) {
  const std::wstring ini = ExeFolder() + L"Dovrel.ini";
  DeleteFileW(ini.c_str());
  WritePrivateProfileStringW(L"Main", L"ShellListView.Path", folder.c_str(), ini.c_str());
  WritePrivateProfileStringW(L"Main", L"ShellTree.Width", std::to_wstring(treeWidth).c_str(), ini.c_str());
}

// The window that has the keyboard's focus in the program of `window`.
HWND FocusIn(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
  return info.hwndFocus;
}

HWND MainWindow() {
  HWND mainForm = nullptr;
  WaitFor([&] { return VisibleWindows(L"TMainForm", &mainForm) == 1; }, 20000);
  return mainForm;
}

TEST(DovrelMask, ATypedMaskAppliesOnEnterAndOnLeavingTheCombo) {
  const std::wstring player = PlayerFolder(L"dovrel-mask-", "[Player]\r\n");
  const std::wstring pc = NewTempFolder(L"dovrel-mask-pc-") + L"\\";
  for (const wchar_t* name : {L"a.mp3", L"b1.wav", L"b2.wav", L"c1.txt", L"c2.txt", L"c3.txt"})
    PutFile(pc + name, "x");
  ASSERT_EQ(FindWindowW(L"TApplication", L"Ravelin"), nullptr) << "a copy is already running";
  {
    OpenOnFolderNextStart(pc);
    Dovrel app(L"");
    const HWND mainForm = MainWindow();
    ASSERT_NE(mainForm, nullptr);
    std::vector<HWND> lists;
    ASSERT_TRUE(WaitFor(
        [&] {
          lists = Children(mainForm, L"SysListView32");
          return lists.size() == 2 && Rows(lists[0]) == 6;
        },
        20000));
    // The filter combo is the one that has an edit to type into.
    HWND edit = nullptr;
    for (HWND combo : Children(mainForm, L"ComboBox"))
      if (HWND e = FindWindowExW(combo, nullptr, L"Edit", nullptr)) edit = e;
    ASSERT_NE(edit, nullptr);
    auto type = [&](const std::wstring& text) {
      // A click gives the edit the focus as the button goes down; then its
      // text is selected and typed over.
      if (FocusIn(edit) != edit) {
        Click(edit, 5, 5);
        ASSERT_TRUE(WaitFor([&] { return FocusIn(edit) == edit; }, 10000));
      }
      SendMessageW(edit, EM_SETSEL, 0, -1);
      for (wchar_t c : text) PostMessageW(edit, WM_CHAR, c, 1);
      ASSERT_TRUE(WaitFor([&] { return ControlText(edit) == text; }, 10000));
    };

    type(L"*.mp3");
    EXPECT_EQ(Rows(lists[0]), 6);  // typed, not applied yet
    PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(edit, WM_KEYUP, VK_RETURN, 0xC0000001);
    EXPECT_TRUE(WaitFor([&] { return Rows(lists[0]) == 1; }, 10000)) << Rows(lists[0]);

    // Typed, then the file list clicked: leaving the combo applies it.
    type(L"*.txt");
    EXPECT_EQ(Rows(lists[0]), 1);
    Click(lists[0], 30, 30);
    EXPECT_TRUE(WaitFor([&] { return Rows(lists[0]) == 3; }, 10000)) << Rows(lists[0]);
    EXPECT_EQ(FindBox(L"", app.Pid()), nullptr);
    EXPECT_TRUE(app.Close(mainForm));
  }
  // The mask applied last is the one kept.
  wchar_t kept[64] = {};
  GetPrivateProfileStringW(L"Main", L"cmbMask.Text", L"", kept, 64, (ExeFolder() + L"Dovrel.ini").c_str());
  EXPECT_STREQ(kept, L"*.txt");
  DeleteFileW((ExeFolder() + L"Dovrel.ini").c_str());
  RemoveTree(pc);
  RemoveTree(player);
}

// A tree node's label rectangle, in the tree's client coordinates: the
// request and its answer pass through the program's own memory.
RECT LabelOf(HANDLE process, HWND tree, HTREEITEM item) {
  RECT r{};
  void* remote = VirtualAllocEx(process, nullptr, sizeof r, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!remote) return r;
  WriteProcessMemory(process, remote, &item, sizeof item, nullptr);
  if (SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(remote)))
    ReadProcessMemory(process, remote, &r, sizeof r, nullptr);
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  return r;
}

HTREEITEM Node(HWND tree, UINT which, HTREEITEM from = nullptr) {
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, which, reinterpret_cast<LPARAM>(from)));
}

TEST(DovrelTree, TheTreeShowsFromItsLeftEdgeAtStartAndAfterAClick) {
  const std::wstring player = PlayerFolder(L"dovrel-tree-", "[Player]\r\n");
  std::wstring deep = NewTempFolder(L"dovrel-tree-pc-") + L"\\";
  const std::wstring top = deep;
  for (const wchar_t* name : {L"一番目のとても長い名前", L"二番目のとても長い名前", L"三番目のとても長い名前"}) {
    deep += std::wstring(name) + L"\\";
    CreateDirectoryW(deep.c_str(), nullptr);
  }
  ASSERT_EQ(FindWindowW(L"TApplication", L"Ravelin"), nullptr) << "a copy is already running";
  {
    // Narrow enough that the deep labels reach past its right edge.
    OpenOnFolderNextStart(deep, 250);
    Dovrel app(L"");
    const HWND mainForm = MainWindow();
    ASSERT_NE(mainForm, nullptr);
    std::vector<HWND> trees;
    ASSERT_TRUE(WaitFor([&] { return (trees = Children(mainForm, L"SysTreeView32")).size() == 1; }, 20000));
    const HWND tree = trees[0];
    // The deep folder's node is selected, its label past the tree's right
    // edge; the first node's label still begins inside the tree.
    RECT client{}, selected{}, root{};
    ASSERT_TRUE(WaitFor(
        [&] {
          selected = LabelOf(app.Process(), tree, Node(tree, TVGN_CARET));
          return selected.right > 0;
        },
        20000));
    GetClientRect(tree, &client);
    EXPECT_GT(selected.right, client.right);
    // Once the window has settled: its first paint and the posted messages.
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(mainForm, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &answer);
    EXPECT_TRUE(WaitFor([&] { return (root = LabelOf(app.Process(), tree, Node(tree, TVGN_ROOT))).left > 0; }, 5000))
        << "the first label begins at " << root.left;
    RedrawWindow(mainForm, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    screenshot::SaveScreenOf(mainForm, ExeFolder() + L"pc-tree-at-start.bmp");

    // A click on the parent folder's label: selected, and still from the
    // left edge.
    const HTREEITEM parent = Node(tree, TVGN_PARENT, Node(tree, TVGN_CARET));
    const RECT label = LabelOf(app.Process(), tree, parent);
    ASSERT_LT(label.left + 4, client.right);
    Click(tree, label.left + 4, (label.top + label.bottom) / 2);
    EXPECT_TRUE(WaitFor([&] { return Node(tree, TVGN_CARET) == parent; }, 10000));
    EXPECT_TRUE(WaitFor([&] { return (root = LabelOf(app.Process(), tree, Node(tree, TVGN_ROOT))).left > 0; }, 5000))
        << "the first label begins at " << root.left;
    EXPECT_EQ(FindBox(L"", app.Pid()), nullptr);
    EXPECT_TRUE(app.Close(mainForm));
  }
  DeleteFileW((ExeFolder() + L"Dovrel.ini").c_str());
  RemoveTree(top);
  RemoveTree(player);
}

}  // namespace
