// Shell views of the PC's folders: a folder tree, a file list, a folder
// combo, and the link that keeps the three on one folder.
//
//   ShellLink = new TJamShellLink(this);
//   ShellTree = new TJamShellTree(this);      ShellTree->SetShellLink(ShellLink);
//   ShellListView = new TJamShellList(this);  ShellListView->SetShellLink(ShellLink);
//   ShellCombo = new TJamShellCombo(this);    ShellCombo->SetShellLink(ShellLink);
//   ShellListView->SetPath(L"C:\\");          // all three follow
//
// Folders are plain file-system paths with a trailing backslash. Two places
// have no such path: "マイ コンピュータ" (the drives) and, in the tree, the
// desktop's root node; their path is empty. The shell verbs go through the
// Windows shell (ShellExecuteEx, SHFileOperation, the clipboard's file
// formats); a verb the shell cannot carry out answers false, and the caller
// decides what the user sees.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/watchpace.h"
#include "vcl/vcl.h"

class TJamShellList;
class TJamShellTree;
class TJamShellCombo;

// ---- shell helpers ----------------------------------------------------------------------------

namespace shell {

// The shell's system image lists (shared, never destroyed).
HIMAGELIST SystemImages(bool small);
// The system image of a file or folder; -1 when the shell has none.
int IconOf(const std::wstring& path, bool folder, bool open = false);
// The desktop's file-system folder, with a trailing backslash.
std::wstring DesktopFolder();
// The user's documents folder, with a trailing backslash.
std::wstring DocumentsFolder();

// Runs a verb ("open", "properties", "find", or empty for the default) on one
// path through the shell, without the shell's own error box. False when the
// shell could not do it.
bool Execute(HWND owner, const std::wstring& verb, const std::wstring& path);
// Puts files on the clipboard for a later paste, to be moved or copied.
bool PutOnClipboard(HWND owner, const std::vector<std::wstring>& paths, bool move);
// Pastes the clipboard's files into a folder (moved when they were cut).
// False when the clipboard holds no files or the shell refused.
bool PasteInto(HWND owner, const std::wstring& folder);
// Deletes files and folders to the recycle bin, with the shell's question.
bool DeleteToRecycleBin(HWND owner, const std::vector<std::wstring>& paths);
// Runs a verb on several paths: "properties", "cut", "copy", "delete",
// "paste" (into the one folder given), "open" or "default".
bool InvokeVerb(HWND owner, const std::wstring& verb, const std::vector<std::wstring>& paths);

}  // namespace shell

// ---- the link ---------------------------------------------------------------------------------

class TJamShellLink : public TComponent {
 public:
  explicit TJamShellLink(TComponent* owner) : TComponent(owner) {}

  // One member moved to `path`: the others follow.
  void FolderChanged(TComponent* source, const std::wstring& path);

 private:
  friend class TJamShellList;
  friend class TJamShellTree;
  friend class TJamShellCombo;
  TJamShellList* list_ = nullptr;
  TJamShellTree* tree_ = nullptr;
  TJamShellCombo* combo_ = nullptr;
  bool busy_ = false;
};

// ---- the file list ------------------------------------------------------------------------------

class TJamShellList : public TListView {
 public:
  explicit TJamShellList(TComponent* owner);
  ~TJamShellList() override;

  void SetShellLink(TJamShellLink* link);

  // The folder shown, with a trailing backslash ("" for the drives).
  const std::wstring& Path() const { return path_; }
  void SetPath(const std::wstring& path);
  // Which files show: ';'-separated wildcards; folders always show.
  const std::wstring& Filter() const { return filter_; }
  void SetFilter(const std::wstring& filter);
  bool ShowHidden = true;
  bool OleDragDrop = true;
  // Whether the folder shown is the desktop.
  bool IsDesktop() const;

  // Items: their names without the folder.
  std::vector<std::wstring> SelectedNames();
  std::vector<std::wstring> ItemNames() const;
  // Their sizes in bytes as the folder's last reading found them (0 for
  // folders): no file is looked at again, however many there are.
  std::vector<uint64_t> SelectedSizes();
  std::vector<uint64_t> ItemSizes() const;
  bool IsFolderItem(int index) const;
  // Selects the items of these names (others are deselected).
  void SelectNames(const std::vector<std::wstring>& names);

  // Reads the folder again, keeping the selection.
  void Refresh();
  // A verb on the selection, or "paste" into the folder.
  bool InvokeVerb(const std::wstring& verb);
  // Starts editing the name of an item in place.
  void EditItem(int index);
  // The data object a drag of the selection carries (CF_HDROP of the full
  // paths); the caller releases it. Null without a selection.
  IDataObject* CreateDragData();

  TNotifyEvent OnPopulated;  // after every reading of the folder

 protected:
  void CreateWnd() override;
  void Notify(NMHDR* header, LRESULT& result) override;
  void WndProc(TMessage& m) override;

 private:
  struct Entry {
    std::wstring name;
    bool folder;
    uint64_t size;
  };
  struct Row {
    std::wstring size, type, modified, attributes, created, accessed;
  };
  void Populate(bool keepSelection);
  // The selected items, in the list's order.
  std::vector<size_t> SelectedIndexes();
  // The folder read again into the items there are, when it holds the same
  // names as they show: only texts that changed are written, and the
  // scroll position, selection and focus stay as they are.
  bool UpdateInPlace(const std::vector<Entry>& entries, const std::vector<Row>& rows);
  // Which folder a path names: its volume and its index there. While a
  // folder is open (the change notice holds it) no other takes its index.
  struct FolderId {
    bool known = false;
    DWORD volume = 0, high = 0, low = 0;
    bool operator==(const FolderId& o) const {
      return known == o.known && volume == o.volume && high == o.high && low == o.low;
    }
    bool operator!=(const FolderId& o) const { return !(*this == o); }
  };
  static FolderId FolderIdOf(const std::wstring& path);
  void Watch();
  void CheckWatch();
  void OpenItem(int index);
  void StartDrag();
  std::vector<std::wstring> SelectedPaths();
  bool Rename(int index, const std::wstring& newName);
  std::wstring FullPath(int index) const;

  TJamShellLink* link_ = nullptr;
  std::wstring path_;
  std::wstring filter_ = L"*";
  std::vector<Entry> entries_;
  HANDLE watch_ = INVALID_HANDLE_VALUE;
  std::wstring watched_;
  FolderId watchedId_;  // the folder the notices come from
  TTimer* watchTimer_ = nullptr;
  shell::WatchPace pace_;  // when change notices are shown
  bool editing_ = false;
};

// ---- the folder tree ------------------------------------------------------------------------------

class TJamShellTree : public TWinControl {
 public:
  explicit TJamShellTree(TComponent* owner);
  void SetShellLink(TJamShellLink* link);

  // The folder of the selected node ("" for a node without one).
  std::wstring SelectedFolder();
  std::wstring SelectedNodeText();
  // Selects the node of a folder, opening the nodes above it.
  void SelectPath(const std::wstring& path);
  void SelectParent();
  void Refresh();
  bool InvokeVerb(const std::wstring& verb);
  void ConnectNetworkDrive();

  bool ShowRoot = false;
  bool HideSelection = false;

 protected:
  void CreateParams(TCreateParams& p) override;
  void CreateWnd() override;
  void Notify(NMHDR* header, LRESULT& result) override;

 private:
  struct Node {
    std::wstring path;  // "" for virtual nodes
    std::wstring text;
    HTREEITEM item = nullptr;
    bool filled = false;
  };
  void Build();
  HTREEITEM AddNode(HTREEITEM parent, const std::wstring& text, const std::wstring& path, bool children);
  void Fill(HTREEITEM item);
  void Refill(HTREEITEM item);
  Node* NodeOf(HTREEITEM item);
  HTREEITEM FindChild(HTREEITEM parent, const std::wstring& path);
  void ShowLeftEdge();

  TJamShellLink* link_ = nullptr;
  std::vector<std::unique_ptr<Node>> nodes_;
  HTREEITEM computer_ = nullptr;
  std::wstring selected_;
  bool syncing_ = false;
};

// ---- the folder combo -----------------------------------------------------------------------------

class TJamShellCombo : public TComboBox {
 public:
  explicit TJamShellCombo(TComponent* owner);
  void SetShellLink(TJamShellLink* link);

  // Setting the item index moves the linked views to that item's folder.
  void SetItemIndex(int i);
  void ShowPath(const std::wstring& path);
  std::wstring PathOf(int i) const;

 protected:
  void CommandNotify(WORD code) override;

 private:
  void Rebuild(const std::wstring& path);
  TJamShellLink* link_ = nullptr;
  std::vector<std::wstring> paths_;
};
