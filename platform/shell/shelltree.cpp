// TJamShellTree: the folder tree from the desktop down. Nodes below a
// folder are read when the node first opens.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <winnetwk.h>

#include <algorithm>

#include "shell.h"

namespace {

bool SameFolder(const std::wstring& a, const std::wstring& b) {
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_EQUAL;
}

int PidlIcon(int csidl, bool open) {
  LPITEMIDLIST pidl = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &pidl)) || !pidl) return -1;
  SHFILEINFOW info{};
  const UINT flags = SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | (open ? SHGFI_OPENICON : 0);
  const int icon = SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl), 0, &info, sizeof info, flags) ? info.iIcon : -1;
  CoTaskMemFree(pidl);
  return icon;
}

std::wstring DriveLabel(const std::wstring& root) {
  wchar_t label[MAX_PATH + 1] = {};
  const UINT type = GetDriveTypeW(root.c_str());
  // Removable drives are not asked for their label: that can wait for a disk.
  if (type == DRIVE_FIXED || type == DRIVE_RAMDISK)
    GetVolumeInformationW(root.c_str(), label, MAX_PATH, nullptr, nullptr, nullptr, nullptr, 0);
  std::wstring text = label[0] ? label : type == DRIVE_CDROM ? L"CD ドライブ" : L"ローカル ディスク";
  return text + L" (" + root.substr(0, 2) + L")";
}

bool HasSubfolder(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileExW((folder + L"*").c_str(), FindExInfoStandard, &found, FindExSearchLimitToDirectories,
                              nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool any = false;
  do {
    const std::wstring n = found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && n != L"." && n != L"..") any = true;
  } while (!any && FindNextFileW(h, &found));
  FindClose(h);
  return any;
}

}  // namespace

TJamShellTree::TJamShellTree(TComponent* owner) : TWinControl(owner) {
  width_ = 150;
  height_ = 200;
  TabStop = true;
  SetColor(clWindow);
}

void TJamShellTree::SetShellLink(TJamShellLink* link) {
  link_ = link;
  if (link) link->tree_ = this;
}

void TJamShellTree::CreateParams(TCreateParams& p) {
  TWinControl::CreateParams(p);
  p.SystemClass = WC_TREEVIEWW;
  p.Style |= (TabStop ? WS_TABSTOP : 0) | TVS_HASBUTTONS | TVS_HASLINES | (ShowRoot ? TVS_LINESATROOT : 0) |
             (HideSelection ? 0 : TVS_SHOWSELALWAYS);
  p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TJamShellTree::CreateWnd() {
  TWinControl::CreateWnd();
  TreeView_SetImageList(handle_, shell::SystemImages(true), TVSIL_NORMAL);
  Build();
}

HTREEITEM TJamShellTree::AddNode(HTREEITEM parent, const std::wstring& text, const std::wstring& path,
                                 bool children) {
  auto node = std::make_unique<Node>();
  node->path = path;
  node->text = text;
  TVINSERTSTRUCTW ins{};
  ins.hParent = parent ? parent : TVI_ROOT;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  ins.item.pszText = &node->text[0];
  ins.item.cChildren = children ? 1 : 0;
  ins.item.lParam = static_cast<LPARAM>(nodes_.size());
  ins.item.iImage = path.empty() ? -1 : shell::IconOf(path, true);
  ins.item.iSelectedImage = path.empty() ? -1 : shell::IconOf(path, true, true);
  nodes_.push_back(std::move(node));
  Node* n = nodes_.back().get();
  n->item = TreeView_InsertItem(handle_, &ins);
  return n->item;
}

void TJamShellTree::Build() {
  syncing_ = true;
  TreeView_DeleteAllItems(handle_);
  nodes_.clear();
  // The desktop, then its own folders and "マイ コンピュータ" with the drives.
  const std::wstring desktop = shell::DesktopFolder();
  HTREEITEM root = AddNode(nullptr, L"デスクトップ", desktop, true);
  const int desktopIcon = PidlIcon(CSIDL_DESKTOP, false);
  TVITEMW item{};
  item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  item.hItem = root;
  item.iImage = item.iSelectedImage = desktopIcon;
  TreeView_SetItem(handle_, &item);

  const std::wstring documents = shell::DocumentsFolder();
  if (!documents.empty()) AddNode(root, L"ﾏｲ ﾄﾞｷｭﾒﾝﾄ", documents, HasSubfolder(documents));
  computer_ = AddNode(root, L"マイ コンピュータ", L"", true);
  item.hItem = computer_;
  item.iImage = PidlIcon(CSIDL_DRIVES, false);
  item.iSelectedImage = item.iImage;
  TreeView_SetItem(handle_, &item);
  nodes_.back()->filled = true;
  const DWORD drives = GetLogicalDrives();
  for (int d = 0; d < 26; ++d) {
    if (!(drives & (1u << d))) continue;
    const std::wstring drive = std::wstring(1, static_cast<wchar_t>(L'A' + d)) + L":\\";
    AddNode(computer_, DriveLabel(drive), drive, true);
  }
  // Folders on the desktop itself.
  Fill(root);
  TreeView_Expand(handle_, root, TVE_EXPAND);
  TreeView_Expand(handle_, computer_, TVE_EXPAND);
  syncing_ = false;
  SelectPath(selected_);
}

TJamShellTree::Node* TJamShellTree::NodeOf(HTREEITEM h) {
  if (!h) return nullptr;
  TVITEMW item{};
  item.mask = TVIF_PARAM;
  item.hItem = h;
  if (!TreeView_GetItem(handle_, &item)) return nullptr;
  const size_t i = static_cast<size_t>(item.lParam);
  return i < nodes_.size() ? nodes_[i].get() : nullptr;
}

void TJamShellTree::Fill(HTREEITEM h) {
  Node* node = NodeOf(h);
  if (!node || node->path.empty()) return;
  const bool desktopRoot = h == TreeView_GetRoot(handle_);
  if (node->filled) return;
  node->filled = true;
  const std::wstring folder = node->path;
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE f = FindFirstFileExW((folder + L"*").c_str(), FindExInfoStandard, &found, FindExSearchLimitToDirectories,
                              nullptr, 0);
  if (f != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring n = found.cFileName;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && n != L"." && n != L"..") names.push_back(n);
    } while (FindNextFileW(f, &found));
    FindClose(f);
  }
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_LESS_THAN;
  });
  for (const auto& n : names) {
    const std::wstring path = folder + n + L"\\";
    AddNode(h, n, path, HasSubfolder(path));
  }
  if (names.empty() && !desktopRoot) {
    TVITEMW item{};
    item.mask = TVIF_CHILDREN;
    item.hItem = h;
    item.cChildren = 0;
    TreeView_SetItem(handle_, &item);
  }
}

void TJamShellTree::Refill(HTREEITEM h) {
  Node* node = NodeOf(h);
  if (!node || node->path.empty()) return;
  while (HTREEITEM c = TreeView_GetChild(handle_, h)) TreeView_DeleteItem(handle_, c);
  node->filled = false;
  Fill(h);
}

HTREEITEM TJamShellTree::FindChild(HTREEITEM parent, const std::wstring& path) {
  for (HTREEITEM c = TreeView_GetChild(handle_, parent); c; c = TreeView_GetNextSibling(handle_, c)) {
    Node* n = NodeOf(c);
    if (n && SameFolder(n->path, path)) return c;
  }
  return nullptr;
}

void TJamShellTree::SelectPath(const std::wstring& path) {
  selected_ = path;
  if (!HandleAllocated()) return;
  HTREEITEM target = nullptr;
  if (path.empty()) {
    target = computer_;
  } else {
    const HTREEITEM root = TreeView_GetRoot(handle_);
    Node* r = NodeOf(root);
    if (r && SameFolder(r->path, path)) {
      target = root;
    } else if (path.size() >= 3 && path[1] == L':') {
      // Down from the drive, one folder at a time.
      HTREEITEM at = FindChild(computer_, path.substr(0, 3));
      size_t pos = 3;
      while (at && pos < path.size()) {
        const size_t slash = path.find(L'\\', pos);
        const size_t end = slash == std::wstring::npos ? path.size() : slash + 1;
        Fill(at);
        const std::wstring want = path.substr(0, end) + (slash == std::wstring::npos ? L"\\" : L"");
        HTREEITEM next = FindChild(at, want);
        if (!next) {
          // A folder made since the node was read: read it again.
          Refill(at);
          next = FindChild(at, want);
        }
        if (!next) break;
        at = next;
        pos = end;
      }
      target = at;
    }
  }
  if (!target) return;
  syncing_ = true;
  TreeView_SelectItem(handle_, target);
  TreeView_EnsureVisible(handle_, target);
  syncing_ = false;
  ShowLeftEdge();
}

// Making a deep node visible scrolls the tree sideways and cuts the labels
// above it: the tree shows from its left edge again. By position, which
// every tree control takes (some ignore a scroll to the left end).
void TJamShellTree::ShowLeftEdge() { SendMessageW(handle_, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), 0); }

std::wstring TJamShellTree::SelectedFolder() {
  Node* n = HandleAllocated() ? NodeOf(TreeView_GetSelection(handle_)) : nullptr;
  return n ? n->path : selected_;
}

std::wstring TJamShellTree::SelectedNodeText() {
  Node* n = HandleAllocated() ? NodeOf(TreeView_GetSelection(handle_)) : nullptr;
  return n ? n->text : L"";
}

void TJamShellTree::SelectParent() {
  if (!HandleAllocated()) return;
  HTREEITEM parent = TreeView_GetParent(handle_, TreeView_GetSelection(handle_));
  if (parent) TreeView_SelectItem(handle_, parent);  // the link follows through TVN_SELCHANGED
}

void TJamShellTree::Refresh() {
  if (!HandleAllocated()) return;
  selected_ = SelectedFolder();
  Build();
}

bool TJamShellTree::InvokeVerb(const std::wstring& verb) {
  const std::wstring folder = SelectedFolder();
  if (folder.empty()) return false;
  const bool ok = shell::InvokeVerb(Handle(), verb, {folder});
  if (ok && verb == L"delete") {
    // The folder is gone: its parent becomes the selection.
    HTREEITEM gone = TreeView_GetSelection(handle_);
    SelectParent();
    TreeView_DeleteItem(handle_, gone);
  }
  return ok;
}

void TJamShellTree::ConnectNetworkDrive() { WNetConnectionDialog(Handle(), RESOURCETYPE_DISK); }

void TJamShellTree::Notify(NMHDR* h, LRESULT& result) {
  switch (h->code) {
    case TVN_ITEMEXPANDINGW: {
      auto* nm = reinterpret_cast<NMTREEVIEWW*>(h);
      if (nm->action & TVE_EXPAND) Fill(nm->itemNew.hItem);
      result = FALSE;
      break;
    }
    case TVN_SELCHANGEDW: {
      auto* nm = reinterpret_cast<NMTREEVIEWW*>(h);
      Node* n = NodeOf(nm->itemNew.hItem);
      if (!n) break;
      selected_ = n->path;
      // A node picked by mouse or keyboard is scrolled into view after this
      // notice: the tree goes back to its left edge once that is done.
      PostMessageW(handle_, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), 0);
      if (!syncing_ && link_) link_->FolderChanged(this, n->path);
      break;
    }
    default:
      break;
  }
}
