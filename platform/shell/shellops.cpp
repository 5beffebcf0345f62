// The shell's side of the views: system icons, special folders and verbs.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dragdrop/dragdrop.h"
#include "shell.h"

namespace shell {
namespace {

// Adds a backslash unless one is already there: "C:\Data" becomes "C:\Data\". An empty path stays
// empty, since empty stands for the list of drives.
std::wstring WithBackslash(std::wstring path) {
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path;
}

// Strips every trailing backslash, so "C:\Data\\" becomes "C:\Data".
std::wstring WithoutBackslash(std::wstring path) {
  // "C:\" keeps its backslash: without it, it names the drive's current folder.
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return path;
}

std::wstring SpecialFolder(int csidl) {
  wchar_t buf[MAX_PATH] = {};
  // An empty result on failure. Otherwise the folder ends in a backslash, the same form in which
  // the list keeps its path, so the two compare equal.
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, buf))) return L"";
  return WithBackslash(buf);
}

// SHFileOperation's list: paths, each zero-terminated, then one more zero.
std::wstring DoubleZeroList(const std::vector<std::wstring>& paths) {
  std::wstring list;
  for (const auto& p : paths) {
    // Folder paths go in without their trailing backslash ("C:\a\" as "C:\a"); a root keeps it.
    list += WithoutBackslash(p);
    list += L'\0';
  }
  // The closing zero is part of size(): {"C:\a"} gives "C:\a", zero, zero, six characters, and
  // PutOnClipboard copies all of them.
  list += L'\0';
  return list;
}

// Where the shell looks up a file's icon only by its extension, a fixed
// probe name carries it (fast and the same for every file of that kind).
bool IconFromFileItself(const std::wstring& path) {
  const size_t dot = path.find_last_of(L'.');
  if (dot == std::wstring::npos) return false;
  std::wstring ext = path.substr(dot);
  // Lower-cased, so ".EXE" matches too.
  for (auto& c : ext) c = static_cast<wchar_t>(towlower(c));
  return ext == L".exe" || ext == L".ico" || ext == L".lnk" || ext == L".cur";
}

}  // namespace

HIMAGELIST SystemImages(bool small) {
  SHFILEINFOW info{};
  // The path is only something to ask about. With SHGFI_SYSICONINDEX the call returns the system
  // image list, whose indexes IconOf hands out.
  return reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(
      L"C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | (small ? SHGFI_SMALLICON : SHGFI_LARGEICON)));
}

int IconOf(const std::wstring& path, bool folder, bool open) {
  // One cache per extension, kept for the life of the process and shared by every caller. A failed
  // lookup is cached as -1 too.
  static std::map<std::wstring, int> byExtension;
  SHFILEINFOW info{};
  const UINT flags = SHGFI_SYSICONINDEX | SHGFI_SMALLICON | (open ? SHGFI_OPENICON : 0);
  if (folder || IconFromFileItself(path)) {
    if (!SHGetFileInfoW(path.c_str(), 0, &info, sizeof info, flags)) return -1;
    return info.iIcon;
  }
  // The backslash is searched for as well, so a dot in a folder's name is not taken:
  // "C:\v1.2\readme" has no extension and uses the key "".
  const size_t dot = path.find_last_of(L".\\");
  const std::wstring ext = dot != std::wstring::npos && path[dot] == L'.' ? path.substr(dot) : L"";
  auto it = byExtension.find(ext);
  if (it != byExtension.end()) return it->second;
  const std::wstring probe = L"x" + ext;
  // With SHGFI_USEFILEATTRIBUTES the shell answers from the name "x.mp3" alone, without opening
  // any file.
  const int icon = SHGetFileInfoW(probe.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                                  flags | SHGFI_USEFILEATTRIBUTES)
                       ? info.iIcon
                       : -1;
  byExtension[ext] = icon;
  return icon;
}

std::wstring DesktopFolder() { return SpecialFolder(CSIDL_DESKTOPDIRECTORY); }
std::wstring DocumentsFolder() { return SpecialFolder(CSIDL_PERSONAL); }

bool Execute(HWND owner, const std::wstring& verb, const std::wstring& path) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // SEE_MASK_FLAG_NO_UI keeps the shell's error boxes away; OpenItem shows its own when this
  // returns false. "properties" also needs SEE_MASK_INVOKEIDLIST. An empty verb passes nullptr,
  // which runs the default verb.
  info.fMask = SEE_MASK_FLAG_NO_UI | (verb == L"properties" ? SEE_MASK_INVOKEIDLIST : 0);
  info.hwnd = owner;
  info.lpVerb = verb.empty() ? nullptr : verb.c_str();
  const std::wstring target = WithoutBackslash(path);
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&info) != FALSE;
}

bool PutOnClipboard(HWND owner, const std::vector<std::wstring>& paths, bool move) {
  if (paths.empty()) return false;
  const std::wstring list = DoubleZeroList(paths);
  // A DROPFILES header, then the list right after it. For one path "C:\a" that is
  // sizeof(DROPFILES) plus 12 bytes.
  const size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
  HGLOBAL files = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  HGLOBAL effect = GlobalAlloc(GMEM_MOVEABLE, sizeof(DWORD));
  if (!files || !effect) {
    if (files) GlobalFree(files);
    if (effect) GlobalFree(effect);
    return false;
  }
  auto* drop = static_cast<DROPFILES*>(GlobalLock(files));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
  GlobalUnlock(files);
  *static_cast<DWORD*>(GlobalLock(effect)) = move ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
  GlobalUnlock(effect);

  if (!OpenClipboard(owner)) {
    GlobalFree(files);
    GlobalFree(effect);
    return false;
  }
  EmptyClipboard();
  // Once SetClipboardData succeeds, the clipboard owns the memory. It is freed here only when that
  // call fails. The result reports CF_HDROP alone.
  const bool ok = SetClipboardData(CF_HDROP, files) != nullptr;
  if (!ok) GlobalFree(files);
  if (!SetClipboardData(RegisterClipboardFormatW(CFSTR_PREFERREDDROPEFFECT), effect)) GlobalFree(effect);
  CloseClipboard();
  return ok;
}

bool PasteInto(HWND owner, const std::wstring& folder) {
  // With no drop-effect format on the clipboard, a paste copies.
  if (folder.empty() || !OpenClipboard(owner)) return false;
  std::vector<std::wstring> sources;
  DWORD effect = DROPEFFECT_COPY;
  if (HANDLE h = GetClipboardData(CF_HDROP)) {
    if (auto drop = static_cast<HDROP>(GlobalLock(h))) {
      sources = DroppedFileNames(drop);
      GlobalUnlock(h);
    }
  }
  if (HANDLE h = GetClipboardData(RegisterClipboardFormatW(CFSTR_PREFERREDDROPEFFECT))) {
    if (GlobalSize(h) >= sizeof(DWORD)) {
      if (auto* p = static_cast<DWORD*>(GlobalLock(h))) {
        effect = *p;
        GlobalUnlock(h);
      }
    }
  }
  // The clipboard is closed before the file operation, which may run long and show its own
  // dialogs.
  CloseClipboard();
  if (sources.empty()) return false;

  const bool move = (effect & DROPEFFECT_MOVE) != 0;
  const std::wstring from = DoubleZeroList(sources);
  const std::wstring to = DoubleZeroList({WithBackslash(folder)});
  SHFILEOPSTRUCTW op{};
  op.hwnd = owner;
  op.wFunc = move ? FO_MOVE : FO_COPY;
  op.pFrom = from.c_str();
  op.pTo = to.c_str();
  // A copy into the files' own folder gets a new name instead of a question.
  op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMMKDIR;
  // Only the first source's folder is compared with the target.
  if (!move && ExtractFilePath(sources.front()) == WithBackslash(folder)) op.fFlags |= FOF_RENAMEONCOLLISION;
  const bool ok = SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted;
  // Cut files are moved once; the clipboard then no longer offers them.
  if (ok && move && OpenClipboard(owner)) {
    EmptyClipboard();
    CloseClipboard();
  }
  return ok;
}

bool DeleteToRecycleBin(HWND owner, const std::vector<std::wstring>& paths) {
  if (paths.empty()) return false;
  const std::wstring from = DoubleZeroList(paths);
  SHFILEOPSTRUCTW op{};
  op.hwnd = owner;
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  // FOF_ALLOWUNDO makes the delete go to the Recycle Bin. An aborted operation counts as a
  // failure.
  op.fFlags = FOF_ALLOWUNDO;
  return SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted;
}

bool InvokeVerb(HWND owner, const std::wstring& verb, const std::vector<std::wstring>& paths) {
  if (paths.empty()) return false;
  if (verb == L"cut" || verb == L"copy") return PutOnClipboard(owner, paths, verb == L"cut");
  if (verb == L"delete") return DeleteToRecycleBin(owner, paths);
  // For paste, the first path is taken as the target folder.
  if (verb == L"paste") return PasteInto(owner, paths.front());
  // "properties", "open", "default" and the rest: item by item.
  const std::wstring shellVerb = verb == L"default" ? L"" : verb;
  bool ok = true;
  // Execute comes first, so every path is tried even after one fails.
  for (const auto& p : paths) ok = Execute(owner, shellVerb, p) && ok;
  return ok;
}

}  // namespace shell

// ---- the link ---------------------------------------------------------------------------------

void TJamShellLink::FolderChanged(TComponent* source, const std::wstring& path) {
  // Each view's change calls back here; for example the list's SetPath calls FolderChanged again.
  // busy_ makes that nested call return, so one move is not passed back and forth between the
  // views.
  if (busy_) return;
  busy_ = true;
  try {
    // The list is only set when its path differs, which spares a second reading of the same
    // folder.
    if (list_ && source != list_ && list_->Path() != path) list_->SetPath(path);
    if (tree_ && source != tree_) tree_->SelectPath(path);
    if (combo_ && source != combo_) combo_->ShowPath(path);
  } catch (...) {
    // Cleared before rethrowing; otherwise the link would ignore every later change.
    busy_ = false;
    throw;
  }
  busy_ = false;
}
