// The explorer's windows as a program beside it finds them.
#pragma once

#include <windows.h>

#include <cwchar>

namespace explorer_windows {

// The first child (at any depth) for which `match` holds, shown or not.
template <class Match>
HWND FindChild(HWND parent, Match match) {
  struct Search {
    Match* match;
    HWND found;
  } s{&match, nullptr};
  EnumChildWindows(
      parent,
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        if (!(*s->match)(w)) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// The first child of window class `cls` (in any case).
inline HWND ChildOfClass(HWND parent, const wchar_t* cls) {
  return FindChild(parent, [cls](HWND w) {
    wchar_t name[64];
    return GetClassNameW(w, name, 64) && _wcsicmp(name, cls) == 0;
  });
}

// The list view child that shows at least `items` items: the PC list once
// it has read a CD drive's tracks (the player's list beside it is empty).
inline HWND FindList(HWND parent, LRESULT items) {
  return FindChild(parent, [items](HWND w) {
    wchar_t name[64];
    DWORD_PTR count = 0;
    return GetClassNameW(w, name, 64) && wcscmp(name, L"SysListView32") == 0 &&
           SendMessageTimeoutW(w, 0x1004 /* LVM_GETITEMCOUNT */, 0, 0, SMTO_ABORTIFHUNG, 2000, &count) &&
           LRESULT(count) >= items;
  });
}

}  // namespace explorer_windows
