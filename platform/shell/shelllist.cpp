// TJamShellList: one folder's files and sub-folders in a list view, with
// system icons, four view styles, seven report columns, a file mask,
// renaming in place, change notices and dragging files out.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "dragdrop/dragdrop.h"
#include "shell.h"
#include "shellmask.h"

namespace {

// Explorer's size column: whole kilobytes, rounded up, grouped.
std::wstring SizeText(uint64_t bytes) {
  const uint64_t kb = (bytes + 1023) / 1024;
  return FormatFloat(L"#,##0", static_cast<double>(kb)) + L" KB";
}

std::wstring TimeText(const FILETIME& utc) {
  FILETIME local;
  SYSTEMTIME t;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &t)) return L"";
  wchar_t buf[32];
  swprintf(buf, 32, L"%04u/%02u/%02u %02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
  return buf;
}

std::wstring AttributeText(DWORD a) {
  std::wstring s;
  if (a & FILE_ATTRIBUTE_READONLY) s += L'R';
  if (a & FILE_ATTRIBUTE_HIDDEN) s += L'H';
  if (a & FILE_ATTRIBUTE_SYSTEM) s += L'S';
  if (a & FILE_ATTRIBUTE_ARCHIVE) s += L'A';
  return s;
}

std::wstring TypeText(const std::wstring& path, DWORD attributes) {
  SHFILEINFOW info{};
  if (!SHGetFileInfoW(path.c_str(), attributes, &info, sizeof info, SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES))
    return L"";
  return info.szTypeName;
}

bool Lower(const std::wstring& a, const std::wstring& b) {
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_LESS_THAN;
}

std::wstring DriveText(const std::wstring& root) { return root; }

// The keys with which the list view moves through its rows, selecting them
// with Shift held.
bool MovesSelection(WPARAM key) {
  switch (key) {
    case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT:
    case VK_UP: case VK_DOWN: case VK_LEFT: case VK_RIGHT: case VK_SPACE:
      return true;
    default:
      return false;
  }
}

}  // namespace

TJamShellList::TJamShellList(TComponent* owner) : TListView(owner) {
  MultiSelect = true;
  ReadOnly = false;
  RowSelect = false;
  TabStop = true;
  SetColor(clWindow);
  // Seven report columns; the settings file keeps their widths.
  AddColumn(L"名前", 180);
  AddColumn(L"サイズ", 80, taRightJustify);
  AddColumn(L"種類", 120);
  AddColumn(L"更新日時", 110);
  AddColumn(L"属性", 40);
  AddColumn(L"作成日時", 110);
  AddColumn(L"アクセス日時", 110);
  SetImageLists(shell::SystemImages(true), shell::SystemImages(false));

  // Change notices are looked at ten times a second on the window thread,
  // and the folder read at the pace of WatchPace.
  watchTimer_ = new TTimer(this);
  watchTimer_->SetInterval(100);
  watchTimer_->SetEnabled(false);
  watchTimer_->OnTimer = [this](TObject*) { CheckWatch(); };
}

TJamShellList::~TJamShellList() {
  if (watch_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(watch_);
}

void TJamShellList::SetShellLink(TJamShellLink* link) {
  link_ = link;
  if (link) link->list_ = this;
}

bool TJamShellList::IsDesktop() const {
  return !path_.empty() && CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, path_.c_str(), -1,
                                          shell::DesktopFolder().c_str(), -1) == CSTR_EQUAL;
}

void TJamShellList::SetPath(const std::wstring& path) {
  std::wstring p = path;
  if (!p.empty() && p.back() != L'\\') p += L'\\';
  const bool same = p == path_;
  path_ = p;
  Populate(same);
  if (link_) link_->FolderChanged(this, path_);
}

void TJamShellList::SetFilter(const std::wstring& filter) {
  filter_ = filter;
  Populate(true);
}

void TJamShellList::Refresh() { Populate(true); }

std::wstring TJamShellList::FullPath(int index) const {
  const Entry& e = entries_.at(index);
  return path_.empty() ? e.name : path_ + e.name;
}

namespace {

uint64_t NowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

void TJamShellList::Populate(bool keepSelection) {
  const uint64_t started = NowMs();
  // The notice armed before the folder is read: a change made while it is
  // read shows in the next reading.
  if (path_ != watched_) pace_.Reset();
  Watch();
  std::vector<Entry> folders, files;
  std::vector<Row> folderRows, fileRows;
  if (path_.empty()) {
    // The drives of "マイ コンピュータ".
    const DWORD drives = GetLogicalDrives();
    for (int d = 0; d < 26; ++d) {
      if (!(drives & (1u << d))) continue;
      const std::wstring root = std::wstring(1, static_cast<wchar_t>(L'A' + d)) + L":\\";
      folders.push_back({root, true, 0});
      folderRows.push_back({L"", TypeText(root, FILE_ATTRIBUTE_DIRECTORY), L"", L"", L"", L""});
    }
  } else {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileExW((path_ + L"*").c_str(), FindExInfoStandard, &found, FindExSearchNameMatch,
                                nullptr, 0);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const DWORD a = found.dwFileAttributes;
        if (!ShowHidden && (a & FILE_ATTRIBUTE_HIDDEN)) continue;
        const bool folder = (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (!folder && !shellmask::Matches(filter_, name)) continue;
        const uint64_t size = (uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        Row row{folder ? L"" : SizeText(size), TypeText(name, a), TimeText(found.ftLastWriteTime),
                AttributeText(a), TimeText(found.ftCreationTime), TimeText(found.ftLastAccessTime)};
        (folder ? folders : files).push_back({name, folder, size});
        (folder ? folderRows : fileRows).push_back(row);
      } while (FindNextFileW(h, &found));
      FindClose(h);
    }
  }
  // Folders first, each group by name.
  auto order = [](std::vector<Entry>& e, std::vector<Row>& r) {
    std::vector<size_t> idx(e.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    std::sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return Lower(e[a].name, e[b].name); });
    std::vector<Entry> e2;
    std::vector<Row> r2;
    for (size_t i : idx) {
      e2.push_back(e[i]);
      r2.push_back(r[i]);
    }
    e.swap(e2);
    r.swap(r2);
  };
  order(folders, folderRows);
  order(files, fileRows);

  std::vector<Entry> entries = folders;
  entries.insert(entries.end(), files.begin(), files.end());
  std::vector<Row> rows = folderRows;
  rows.insert(rows.end(), fileRows.begin(), fileRows.end());

  // The same folder read again (a change notice, F5, a rename): when the
  // names are those shown, only the texts that changed are written, so that
  // a file that keeps growing leaves the list where the user has it.
  if (!(keepSelection && UpdateInPlace(entries, rows))) {
    std::set<std::wstring> selected;
    std::wstring focusedName, topName;
    POINT origin{};
    const bool byRows = ViewStyle() == vsReport || ViewStyle() == vsList;
    if (keepSelection && HandleAllocated()) {
      for (const auto& n : SelectedNames()) selected.insert(n);
      if (TListItem* f = ItemFocused(); f && f->Index() < static_cast<int>(entries_.size()))
        focusedName = entries_[f->Index()].name;
      // Where the list was scrolled to: its top row, or in the icon views
      // the view's origin.
      const int top = TopIndex();
      if (byRows && top >= 0 && top < static_cast<int>(entries_.size())) topName = entries_[top].name;
      if (!byRows) SendMessageW(Handle(), LVM_GETORIGIN, 0, reinterpret_cast<LPARAM>(&origin));
    }
    entries_ = std::move(entries);
    BeginUpdate();
    ClearItems();
    int top = -1;
    for (size_t i = 0; i < entries_.size(); ++i) {
      TListItem* item = AddItem();
      item->SetCaption(path_.empty() ? DriveText(entries_[i].name) : entries_[i].name);
      item->SetImageIndex(shell::IconOf(FullPath(static_cast<int>(i)), entries_[i].folder));
      const Row& r = rows[i];
      for (const std::wstring* s : {&r.size, &r.type, &r.modified, &r.attributes, &r.created, &r.accessed})
        item->SubItems.Add(*s);
      if (selected.count(entries_[i].name)) item->SetSelected(true);
      if (entries_[i].name == focusedName) item->SetFocused(true);
      if (entries_[i].name == topName) top = static_cast<int>(i);
    }
    // Scrolled back to where it was: the same top row, or the same origin.
    if (top > 0) {
      const int last = std::min(top + std::max(VisibleRowCount(), 1) - 1, ItemCount() - 1);
      SendMessageW(Handle(), LVM_ENSUREVISIBLE, last, FALSE);
      SendMessageW(Handle(), LVM_ENSUREVISIBLE, top, FALSE);
    } else if (!byRows && (origin.x || origin.y)) {
      SendMessageW(Handle(), LVM_SCROLL, origin.x, origin.y);
    }
    EndUpdate();
  }
  if (OnPopulated) OnPopulated(this);
  // Every change noticed before this reading is in it; the statistics the
  // handler renewed are part of what a reading costs the window.
  pace_.Read(started, NowMs());
}

bool TJamShellList::UpdateInPlace(const std::vector<Entry>& entries, const std::vector<Row>& rows) {
  if (!HandleAllocated() || entries.size() != entries_.size() || ItemCount() != static_cast<int>(entries.size()))
    return false;
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].name != entries_[i].name || entries[i].folder != entries_[i].folder) return false;
  for (size_t i = 0; i < entries.size(); ++i) {
    entries_[i].size = entries[i].size;
    TListItem* item = Items(static_cast<int>(i));
    const Row& r = rows[i];
    int k = 0;
    for (const std::wstring* s : {&r.size, &r.type, &r.modified, &r.attributes, &r.created, &r.accessed}) {
      if (k >= item->SubItems.Count())
        item->SubItems.Add(*s);
      else if (item->SubItems[k] != *s)
        item->SubItems.Set(k, *s);
      ++k;
    }
  }
  return true;
}

// ---- change notices --------------------------------------------------------------------------

TJamShellList::FolderId TJamShellList::FolderIdOf(const std::wstring& path) {
  FolderId id;
  if (path.empty()) return id;
  // The folder itself, without the trailing backslash (a drive's root
  // keeps it); never the system's box for a drive without its disk.
  const std::wstring folder = path.size() > 3 && path.back() == L'\\' ? path.substr(0, path.size() - 1) : path;
  const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS);
  const HANDLE h = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  SetErrorMode(mode);
  if (h == INVALID_HANDLE_VALUE) return id;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    id = {true, info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  CloseHandle(h);
  return id;
}

void TJamShellList::Watch() {
  if (watched_ == path_ && watch_ != INVALID_HANDLE_VALUE) return;
  if (watch_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(watch_);
  watch_ = INVALID_HANDLE_VALUE;
  watched_ = path_;
  watchedId_ = {};
  if (!path_.empty()) {
    // Which folder bears the name, taken before the notice is armed: one
    // put in its place in between differs at the next look.
    const uint64_t started = NowMs();
    watchedId_ = FolderIdOf(path_);
    pace_.Looked(started, NowMs());
    watch_ = FindFirstChangeNotificationW(path_.c_str(), FALSE,
                                          FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                              FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
  }
  // Also while the folder is missing: it may come back.
  watchTimer_->SetEnabled(!path_.empty());
}

void TJamShellList::CheckWatch() {
  // The notices come from the folder, not from its name: one deleted,
  // renamed away or made again sends none. So the path is looked at now and
  // then; when it names another folder than the one watched, or none, the
  // list reads it (empty while it is missing) and watches what is there.
  if (const uint64_t now = NowMs(); pace_.LookDue(now)) {
    const FolderId id = FolderIdOf(path_);
    pace_.Looked(now, NowMs());
    if (id != watchedId_) {
      if (watch_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(watch_);
      watch_ = INVALID_HANDLE_VALUE;  // armed afresh by the reading
      pace_.Noticed();
    }
  }
  // The notices there are now, each re-armed before the folder is read, so
  // that a change after the reading signals again. Never a wait for more:
  // a file written every few milliseconds would keep the window here.
  for (int i = 0; i < 16 && watch_ != INVALID_HANDLE_VALUE && WaitForSingleObject(watch_, 0) == WAIT_OBJECT_0;
       ++i) {
    pace_.Noticed();
    if (!FindNextChangeNotification(watch_)) {
      // The folder went away, say: watched afresh once it is read.
      FindCloseChangeNotification(watch_);
      watch_ = INVALID_HANDLE_VALUE;
      break;
    }
  }
  // At most every few hundred ms while changes keep coming, and once after
  // the last; never under the user's renaming.
  if (!editing_ && pace_.Due(NowMs())) Populate(true);
}

// ---- items -------------------------------------------------------------------------------------

std::vector<size_t> TJamShellList::SelectedIndexes() {
  std::vector<size_t> items;
  if (!HandleAllocated()) return items;
  for (int i = -1;;) {
    i = static_cast<int>(SendMessageW(Handle(), LVM_GETNEXTITEM, i, LVNI_SELECTED));
    if (i < 0 || i >= static_cast<int>(entries_.size())) break;
    items.push_back(static_cast<size_t>(i));
  }
  return items;
}

std::vector<std::wstring> TJamShellList::SelectedNames() {
  std::vector<std::wstring> names;
  for (size_t i : SelectedIndexes()) names.push_back(entries_[i].name);
  return names;
}

std::vector<std::wstring> TJamShellList::ItemNames() const {
  std::vector<std::wstring> names;
  for (const auto& e : entries_) names.push_back(e.name);
  return names;
}

std::vector<uint64_t> TJamShellList::SelectedSizes() {
  std::vector<uint64_t> sizes;
  for (size_t i : SelectedIndexes()) sizes.push_back(entries_[i].folder ? 0 : entries_[i].size);
  return sizes;
}

std::vector<uint64_t> TJamShellList::ItemSizes() const {
  std::vector<uint64_t> sizes;
  for (const auto& e : entries_) sizes.push_back(e.folder ? 0 : e.size);
  return sizes;
}

bool TJamShellList::IsFolderItem(int index) const {
  return index >= 0 && index < static_cast<int>(entries_.size()) && entries_[index].folder;
}

void TJamShellList::SelectNames(const std::vector<std::wstring>& names) {
  const std::set<std::wstring> want(names.begin(), names.end());
  for (int i = 0; i < ItemCount(); ++i) Items(i)->SetSelected(want.count(entries_[i].name) > 0);
}

void TJamShellList::EditItem(int index) {
  if (index < 0 || index >= ItemCount() || ReadOnly) return;
  SetFocus();
  SendMessageW(Handle(), LVM_EDITLABELW, index, 0);
}

bool TJamShellList::InvokeVerb(const std::wstring& verb) {
  if (verb == L"paste") return shell::PasteInto(Handle(), path_);
  const bool ok = shell::InvokeVerb(Handle(), verb, SelectedPaths());
  if (verb == L"delete") Populate(true);
  return ok;
}

void TJamShellList::OpenItem(int index) {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return;
  if (entries_[index].folder) {
    SetPath(FullPath(index));
    return;
  }
  if (OnDblClick) {
    OnDblClick(this);
    return;
  }
  if (!shell::Execute(Handle(), L"", FullPath(index)))
    ShowMessageBox(Handle(), L"'" + entries_[index].name + L"' を開くことができません。", Application->Title(),
                   MB_OK | MB_ICONWARNING);
}

bool TJamShellList::Rename(int index, const std::wstring& newName) {
  if (index < 0 || index >= static_cast<int>(entries_.size()) || path_.empty()) return false;
  if (newName.empty() || newName == entries_[index].name) return false;
  if (newName.find_first_of(L"\\/:*?\"<>|") != std::wstring::npos ||
      !MoveFileW(FullPath(index).c_str(), (path_ + newName).c_str())) {
    ShowMessageBox(Handle(), L"'" + entries_[index].name + L"' の名前を変更できません。", Application->Title(),
                   MB_OK | MB_ICONWARNING);
    return false;
  }
  entries_[index].name = newName;
  return true;
}

std::vector<std::wstring> TJamShellList::SelectedPaths() {
  std::vector<std::wstring> paths;
  for (const auto& n : SelectedNames()) paths.push_back(path_.empty() ? n : path_ + n);
  return paths;
}

IDataObject* TJamShellList::CreateDragData() {
  TDropFileSource source(nullptr);
  source.Files = SelectedPaths();
  return source.Files.empty() ? nullptr : source.CreateDataObject();
}

void TJamShellList::StartDrag() {
  const std::vector<std::wstring> paths = SelectedPaths();
  if (paths.empty() || !OleDragDrop) return;
  TDropFileSource source(nullptr);
  source.Files = paths;
  source.DragTypes = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  if (source.Execute() == DROPEFFECT_MOVE) Populate(true);
}

// ---- window ------------------------------------------------------------------------------------

void TJamShellList::CreateWnd() {
  TListView::CreateWnd();
  if (entries_.empty() && !path_.empty()) Populate(false);
}

void TJamShellList::Notify(NMHDR* h, LRESULT& result) {
  switch (h->code) {
    case NM_DBLCLK: {
      auto* nm = reinterpret_cast<NMITEMACTIVATE*>(h);
      OpenItem(nm->iItem);
      return;
    }
    case LVN_BEGINLABELEDITW:
      editing_ = true;
      result = ReadOnly || path_.empty() ? TRUE : FALSE;  // TRUE refuses
      if (result) editing_ = false;
      return;
    case LVN_ENDLABELEDITW: {
      editing_ = false;
      auto* nm = reinterpret_cast<NMLVDISPINFOW*>(h);
      if (!nm->item.pszText) return;  // cancelled
      const int index = nm->item.iItem;
      if (Rename(index, nm->item.pszText)) {
        Items(index)->SetCaption(entries_[index].name);
        Populate(true);
      }
      result = FALSE;  // the caption was set by us
      return;
    }
    case LVN_BEGINDRAG:
    case LVN_BEGINRDRAG:
      StartDrag();
      return;
    default:
      TListView::Notify(h, result);
  }
}

void TJamShellList::WndProc(TMessage& m) {
  if (m.Msg == WM_KEYDOWN && !editing_) {
    if (m.WParam == VK_RETURN) {
      if (TListItem* f = ItemFocused(); f && SelCount() == 1 && IsFolderItem(f->Index())) {
        OpenItem(f->Index());
        return;
      }
    } else if (m.WParam == VK_BACK && !path_.empty()) {
      // Backspace: one folder up (a drive's root goes to the drives).
      std::wstring up = path_.substr(0, path_.size() - 1);
      const size_t slash = up.find_last_of(L'\\');
      SetPath(slash == std::wstring::npos ? L"" : up.substr(0, slash + 1));
      return;
    } else if (m.WParam == VK_F2) {
      if (TListItem* f = ItemFocused()) EditItem(f->Index());
      return;
    } else if (m.WParam == VK_F5) {
      Refresh();
      return;
    } else if (MovesSelection(m.WParam)) {
      // The list view asks for each row whose selection a key changes to be
      // painted again, row by row: Shift+End over thousands of rows kept
      // the window from its messages for a second and more under wine. The
      // rows are painted once, after the key.
      BeginUpdate();
      TListView::WndProc(m);
      EndUpdate();
      return;
    }
  }
  TListView::WndProc(m);
}
