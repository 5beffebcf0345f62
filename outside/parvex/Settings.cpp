#include "Settings.h"

#include <cwctype>

namespace parvex {

namespace {

const wchar_t kSection[] = L"Player";

bool Env(const wchar_t* name, std::wstring* value) {
  wchar_t buf[1024];
  DWORD n = GetEnvironmentVariableW(name, buf, ARRAYSIZE(buf));
  if (n == 0 || n >= ARRAYSIZE(buf)) return false;
  value->assign(buf, n);
  return true;
}

bool Ini(const std::wstring& file, const wchar_t* key, std::wstring* value) {
  wchar_t buf[1024];
  DWORD n = GetPrivateProfileStringW(kSection, key, L"", buf, ARRAYSIZE(buf), file.c_str());
  if (n == 0) return false;
  value->assign(buf, n);
  return true;
}

// The folder Parvex.dll lies in, with a trailing backslash.
std::wstring ModuleFolder() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ModuleFolder), &self);
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
  std::wstring s(path, n < MAX_PATH ? n : 0);
  size_t slash = s.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : s.substr(0, slash + 1);
}

// Under wine a Unix path ("/tmp/player") is turned into its DOS form.
std::wstring FromUnixPath(const std::wstring& path) {
  if (path.empty() || path[0] != L'/') return path;
  using ToDos = wchar_t*(CDECL*)(const char*);
  auto toDos = reinterpret_cast<ToDos>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (toDos) {
    int n = WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, &utf8[0], n, nullptr, nullptr);
    if (wchar_t* dos = toDos(utf8.c_str())) {
      std::wstring result(dos);
      HeapFree(GetProcessHeap(), 0, dos);
      return result;
    }
  }
  return L"Z:" + path;
}

std::wstring Trim(const std::wstring& s) {
  size_t b = s.find_first_not_of(L" \t");
  if (b == std::wstring::npos) return std::wstring();
  size_t e = s.find_last_not_of(L" \t");
  return s.substr(b, e - b + 1);
}

bool ParseUnsigned(const std::wstring& text, unsigned* value) {
  uint64_t v = 0;
  if (!ParseSize(text, &v) || v > 0xFFFFFFFFu) return false;
  *value = unsigned(v);
  return true;
}

}  // namespace

bool ParseSize(const std::wstring& text, uint64_t* bytes) {
  std::wstring s = Trim(text);
  uint64_t v = 0;
  size_t i = 0;
  for (; i < s.size() && iswdigit(s[i]); ++i) {
    if (v > (UINT64_MAX - 9) / 10) return false;
    v = v * 10 + unsigned(s[i] - L'0');
  }
  if (i == 0) return false;
  unsigned shift = 0;
  if (i < s.size()) {
    switch (towupper(s[i++])) {
      case L'K': shift = 10; break;
      case L'M': shift = 20; break;
      case L'G': shift = 30; break;
      default: return false;
    }
  }
  if (i != s.size() || v > (UINT64_MAX >> shift)) return false;
  *bytes = v << shift;
  return true;
}

unsigned ParseCalls(const std::wstring& text) {
  static const struct {
    const wchar_t* word;
    Call call;
  } kWords[] = {{L"version", Call::Version},   {L"refresh", Call::Refresh},
                {L"delete", Call::Delete},     {L"download", Call::Download},
                {L"upload", Call::Upload},     {L"format", Call::Format}};
  unsigned bits = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(L',', start);
    if (comma == std::wstring::npos) comma = text.size();
    std::wstring word = Trim(text.substr(start, comma - start));
    for (auto& w : kWords)
      if (_wcsicmp(word.c_str(), w.word) == 0) bits |= 1u << unsigned(w.call);
    start = comma + 1;
  }
  return bits;
}

Settings ReadSettings() {
  Settings s;
  std::wstring dir;
  if (Env(L"BRINDLE_PLAYER_DIR", &dir) && !Trim(dir).empty())
    s.playerDir = FromUnixPath(Trim(dir));
  else
    s.playerDir = ModuleFolder() + L"Player";
  while (s.playerDir.size() > 3 && (s.playerDir.back() == L'\\' || s.playerDir.back() == L'/'))
    s.playerDir.pop_back();

  const std::wstring ini = s.playerDir + L"\\parvex.ini";
  // The environment first, then the settings file.
  auto get = [&](const wchar_t* env, const wchar_t* key, std::wstring* value) {
    return Env(env, value) || Ini(ini, key, value);
  };
  std::wstring v;
  if (get(L"BRINDLE_PLAYER_CAPACITY", L"Capacity", &v)) ParseSize(v, &s.capacity);
  if (get(L"BRINDLE_PLAYER_DELAY_MS", L"DelayMs", &v)) ParseUnsigned(v, &s.delayMs);
  if (get(L"BRINDLE_PLAYER_BAD_CLUSTERS", L"BadClusters", &v)) ParseUnsigned(v, &s.badClusters);
  unsigned unplugged = 0;
  if (get(L"BRINDLE_PLAYER_UNPLUGGED", L"Unplugged", &v) && ParseUnsigned(v, &unplugged))
    s.unplugged = unplugged != 0;
  if (get(L"BRINDLE_PLAYER_FAIL", L"Fail", &v)) s.failing = ParseCalls(v);
  return s;
}

}  // namespace parvex
