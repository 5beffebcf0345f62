// The registry: one open key at a time under a root.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "sysutils.h"

class ERegistryException : public Exception {
  using Exception::Exception;
};

class TRegistry {
 public:
  TRegistry() = default;
  ~TRegistry() { CloseKey(); }
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey = HKEY_CURRENT_USER;
  REGSAM Access = KEY_ALL_ACCESS;

  // Paths are relative to RootKey ("\SOFTWARE\Clients\Mail": a leading
  // backslash is allowed). True when the key is open.
  bool OpenKey(const std::wstring& key, bool canCreate);
  bool OpenKeyReadOnly(const std::wstring& key);
  void CloseKey();
  bool KeyExists(const std::wstring& key);
  bool DeleteKey(const std::wstring& key);
  HKEY CurrentKey() const { return current_; }

  bool ValueExists(const std::wstring& name);
  std::wstring ReadString(const std::wstring& name);  // "" for the default value; ERegistryException when missing
  void WriteString(const std::wstring& name, const std::wstring& value);
  int ReadInteger(const std::wstring& name);
  void WriteInteger(const std::wstring& name, int value);
  std::vector<std::wstring> GetKeyNames();
  std::vector<std::wstring> GetValueNames();

 private:
  HKEY current_ = nullptr;
};
