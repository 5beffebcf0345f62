#include "registry.h"

namespace {
std::wstring Relative(const std::wstring& key) {
  size_t i = 0;
  while (i < key.size() && key[i] == L'\\') ++i;
  return key.substr(i);
}
}  // namespace

bool TRegistry::OpenKey(const std::wstring& key, bool canCreate) {
  CloseKey();
  HKEY k = nullptr;
  LONG r = canCreate ? RegCreateKeyExW(RootKey, Relative(key).c_str(), 0, nullptr, 0, Access, nullptr, &k, nullptr)
                     : RegOpenKeyExW(RootKey, Relative(key).c_str(), 0, Access, &k);
  if (r != ERROR_SUCCESS) return false;
  current_ = k;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::wstring& key) {
  CloseKey();
  HKEY k = nullptr;
  if (RegOpenKeyExW(RootKey, Relative(key).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  current_ = k;
  return true;
}

void TRegistry::CloseKey() {
  if (current_) RegCloseKey(current_);
  current_ = nullptr;
}

bool TRegistry::KeyExists(const std::wstring& key) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(RootKey, Relative(key).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

// Windows XP has no RegDeleteTree: the subkeys go first, deepest first.
// Their names are read before any is deleted, so that a subkey that cannot
// be deleted is passed over instead of being met again. An empty path (the
// root key itself) is refused, never emptied.
namespace {
bool DeleteTree(HKEY parent, const std::wstring& path) {
  HKEY key = nullptr;
  if (path.empty() || RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  std::vector<std::wstring> subkeys;
  wchar_t name[256];  // a key name has at most 255 characters
  for (DWORD i = 0;; ++i) {
    DWORD n = 256;
    if (RegEnumKeyExW(key, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.emplace_back(name, n);
  }
  bool ok = true;
  for (const std::wstring& subkey : subkeys) ok = DeleteTree(key, subkey) && ok;
  RegCloseKey(key);
  return ok && RegDeleteKeyW(parent, path.c_str()) == ERROR_SUCCESS;
}
}  // namespace

bool TRegistry::DeleteKey(const std::wstring& key) { return DeleteTree(RootKey, Relative(key)); }

bool TRegistry::ValueExists(const std::wstring& name) {
  return current_ && RegQueryValueExW(current_, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::wstring TRegistry::ReadString(const std::wstring& name) {
  DWORD type = 0, size = 0;
  if (!current_ || RegQueryValueExW(current_, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
    throw ERegistryException(L"Invalid data type for '" + name + L"'");
  if (type != REG_SZ && type != REG_EXPAND_SZ) throw ERegistryException(L"Invalid data type for '" + name + L"'");
  std::wstring s(size / sizeof(wchar_t) + 1, L'\0');
  DWORD bytes = static_cast<DWORD>(s.size() * sizeof(wchar_t));
  RegQueryValueExW(current_, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&s[0]), &bytes);
  s.resize(wcsnlen(s.c_str(), bytes / sizeof(wchar_t)));
  return s;
}

void TRegistry::WriteString(const std::wstring& name, const std::wstring& value) {
  if (!current_ || RegSetValueExW(current_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
    throw ERegistryException(L"Failed to set data for '" + name + L"'");
}

int TRegistry::ReadInteger(const std::wstring& name) {
  DWORD type = 0, v = 0, size = sizeof v;
  if (!current_ || RegQueryValueExW(current_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) !=
                       ERROR_SUCCESS || type != REG_DWORD)
    throw ERegistryException(L"Invalid data type for '" + name + L"'");
  return static_cast<int>(v);
}

void TRegistry::WriteInteger(const std::wstring& name, int value) {
  DWORD v = static_cast<DWORD>(value);
  if (!current_ || RegSetValueExW(current_, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) !=
                       ERROR_SUCCESS)
    throw ERegistryException(L"Failed to set data for '" + name + L"'");
}

std::vector<std::wstring> TRegistry::GetKeyNames() {
  std::vector<std::wstring> out;
  wchar_t name[256];
  for (DWORD i = 0; current_; ++i) {
    DWORD n = 256;
    if (RegEnumKeyExW(current_, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.emplace_back(name, n);
  }
  return out;
}

std::vector<std::wstring> TRegistry::GetValueNames() {
  std::vector<std::wstring> out;
  wchar_t name[16384];
  for (DWORD i = 0; current_; ++i) {
    DWORD n = 16384;
    if (RegEnumValueW(current_, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.emplace_back(name, n);
  }
  return out;
}
