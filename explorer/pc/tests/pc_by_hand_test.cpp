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

using DovrelMask = RealDovrelTest;
using DovrelTree = RealDovrelTest;

TEST_F(DovrelMask, ATypedMaskAppliesOnEnterAndOnLeavingTheCombo) {
  Player(L"dovrel-mask-", "[Player]\r\n");
  const std::wstring pc = TempFolder(L"dovrel-mask-pc-") + L"\\";
  for (const wchar_t* name : {L"a.mp3", L"b1.wav", L"b2.wav", L"c1.txt", L"c2.txt", L"c3.txt"})
    PutFile(pc + name, "x");
  OpenOnFolderNextStart(pc);
  Dovrel& app = Start();
  HWND mainForm = nullptr, pcList = nullptr;
  FindPcWindows(app.Pid(), &mainForm, &pcList, 6);
  if (HasFatalFailure()) return;
  // The filter combo is the one that has an edit to type into.
  HWND edit = nullptr;
  for (HWND combo : Children(mainForm, L"ComboBox"))
    if (HWND e = FindWindowExW(combo, nullptr, L"Edit", nullptr)) edit = e;
  ASSERT_NE(edit, nullptr);
  auto type = [&](const std::wstring& text) {
    // A click gives the edit the focus as the button goes down; then its
    // text is selected and typed over.
    if (FocusOf(edit) != edit) {
      Click(edit, 5, 5);
      ASSERT_TRUE(WaitFor([&] { return FocusOf(edit) == edit; }, 10000));
    }
    SendMessageW(edit, EM_SETSEL, 0, -1);
    for (wchar_t c : text) PostMessageW(edit, WM_CHAR, c, 1);
    ASSERT_TRUE(WaitFor([&] { return ControlText(edit) == text; }, 10000));
  };

  type(L"*.mp3");
  EXPECT_EQ(Rows(pcList), 6);  // typed, not applied yet
  PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 1);
  PostMessageW(edit, WM_KEYUP, VK_RETURN, 0xC0000001);
  EXPECT_TRUE(WaitFor([&] { return Rows(pcList) == 1; }, 10000)) << Rows(pcList);

  // Typed, then the file list clicked: leaving the combo applies it.
  type(L"*.txt");
  EXPECT_EQ(Rows(pcList), 1);
  Click(pcList, 30, 30);
  EXPECT_TRUE(WaitFor([&] { return Rows(pcList) == 3; }, 10000)) << Rows(pcList);
  EXPECT_EQ(FindBox(L"", app.Pid()), nullptr);
  EXPECT_TRUE(app.Close(mainForm));
  // The mask applied last is the one kept.
  wchar_t kept[64] = {};
  GetPrivateProfileStringW(L"Main", L"cmbMask.Text", L"", kept, 64, (ExeFolder() + L"Dovrel.ini").c_str());
  EXPECT_STREQ(kept, L"*.txt");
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

TEST_F(DovrelTree, TheTreeShowsFromItsLeftEdgeAtStartAndAfterAClick) {
  Player(L"dovrel-tree-", "[Player]\r\n");
  std::wstring deep = TempFolder(L"dovrel-tree-pc-") + L"\\";
  for (const wchar_t* name : {L"一番目のとても長い名前", L"二番目のとても長い名前", L"三番目のとても長い名前"}) {
    deep += std::wstring(name) + L"\\";
    CreateDirectoryW(deep.c_str(), nullptr);
  }
  // Narrow enough that the deep labels reach past its right edge.
  OpenOnFolderNextStart(deep, 250);
  Dovrel& app = Start();
  const HWND mainForm = MainFormOf(app.Pid(), 20000);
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

}  // namespace
