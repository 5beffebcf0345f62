// Looks at a program's dialog from outside, through Win32 in the same wine
// session, so that a test never depends on which X window wine shows it in:
//
//   window_probe wait PREFIX SECONDS   waits for a visible top-level window
//                                      whose title starts with PREFIX and
//                                      prints its title
//   window_probe caption PREFIX        prints the title now (exit 1: none)
//   window_probe press PREFIX ID       clicks the dialog's button ID
//   window_probe cancel PREFIX         sends the dialog Esc's command
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace {

struct Search {
  const wchar_t* prefix;
  HWND found;
};

BOOL CALLBACK Look(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<Search*>(p);
  if (!IsWindowVisible(w)) return TRUE;
  wchar_t title[256];
  GetWindowTextW(w, title, 256);
  if (wcsncmp(title, s->prefix, wcslen(s->prefix)) != 0) return TRUE;
  s->found = w;
  return FALSE;
}

HWND Find(const wchar_t* prefix) {
  Search s{prefix, nullptr};
  EnumWindows(Look, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

int PrintTitle(HWND w) {
  wchar_t title[256];
  GetWindowTextW(w, title, 256);
  char utf8[1024];
  WideCharToMultiByte(CP_UTF8, 0, title, -1, utf8, sizeof utf8, nullptr, nullptr);
  printf("%s\n", utf8);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: window_probe wait|caption|press|cancel PREFIX ...\n");
    return 2;
  }
  const wchar_t* command = argv[1];
  const wchar_t* prefix = argv[2];
  if (wcscmp(command, L"wait") == 0 && argc == 4) {
    const DWORD end = GetTickCount() + DWORD(_wtoi(argv[3])) * 1000;
    for (;;) {
      if (HWND w = Find(prefix)) return PrintTitle(w);
      if (LONG(end - GetTickCount()) <= 0) return 1;
      Sleep(50);
    }
  }
  HWND w = Find(prefix);
  if (!w) return 1;
  if (wcscmp(command, L"caption") == 0) return PrintTitle(w);
  if (wcscmp(command, L"press") == 0 && argc == 4) {
    HWND button = GetDlgItem(w, _wtoi(argv[3]));
    if (!button) return 1;
    SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
    return 0;
  }
  if (wcscmp(command, L"cancel") == 0) {
    PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
    return 0;
  }
  return 2;
}
