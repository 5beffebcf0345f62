#include "inifiles.h"

#include <windows.h>

namespace {

// The profile API's A functions write the file in the ANSI code page on
// every system; the text is converted here, once.
std::string A(const std::wstring& s) { return WideToAnsi(s); }

std::vector<std::string> ZeroSeparated(const std::vector<char>& buf, DWORD n) {
  std::vector<std::string> out;
  for (DWORD i = 0; i < n && buf[i];) {
    std::string s(&buf[i]);
    out.push_back(s);
    i += static_cast<DWORD>(s.size()) + 1;
  }
  return out;
}

std::vector<std::string> Keys(const std::string& file, const std::string& section) {
  std::vector<char> buf(65536);
  DWORD n = GetPrivateProfileStringA(section.c_str(), nullptr, "", buf.data(), static_cast<DWORD>(buf.size()), file.c_str());
  return ZeroSeparated(buf, n);
}

void CheckWritten(BOOL ok, const std::wstring& file) {
  if (!ok) throw EInOutError(L"Unable to write to " + file);
}

}  // namespace

std::wstring TIniFile::ReadString(const std::wstring& section, const std::wstring& key, const std::wstring& def) const {
  std::vector<char> buf(4096);
  DWORD n = GetPrivateProfileStringA(A(section).c_str(), A(key).c_str(), A(def).c_str(), buf.data(),
                                     static_cast<DWORD>(buf.size()), A(fileName_).c_str());
  return AnsiToWide(std::string(buf.data(), n));
}

long long TIniFile::ReadInteger(const std::wstring& section, const std::wstring& key, long long def) const {
  return StrToIntDef(ReadString(section, key, L""), def);
}

bool TIniFile::ReadBool(const std::wstring& section, const std::wstring& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
  CheckWritten(WritePrivateProfileStringA(A(section).c_str(), A(key).c_str(), A(value).c_str(), A(fileName_).c_str()),
               fileName_);
}

void TIniFile::WriteInteger(const std::wstring& section, const std::wstring& key, long long value) {
  WriteString(section, key, IntToStr(value));
}

void TIniFile::WriteBool(const std::wstring& section, const std::wstring& key, bool value) {
  WriteString(section, key, value ? L"1" : L"0");
}

bool TIniFile::SectionExists(const std::wstring& section) const { return !Keys(A(fileName_), A(section)).empty(); }

bool TIniFile::ValueExists(const std::wstring& section, const std::wstring& key) const {
  for (const std::string& k : Keys(A(fileName_), A(section)))
    if (SameText(k, A(key))) return true;
  return false;
}

std::vector<std::wstring> TIniFile::ReadSection(const std::wstring& section) const {
  std::vector<std::wstring> out;
  for (const std::string& k : Keys(A(fileName_), A(section))) out.push_back(AnsiToWide(k));
  return out;
}

void TIniFile::EraseSection(const std::wstring& section) {
  CheckWritten(WritePrivateProfileStringA(A(section).c_str(), nullptr, nullptr, A(fileName_).c_str()), fileName_);
}

void TIniFile::DeleteKey(const std::wstring& section, const std::wstring& key) {
  WritePrivateProfileStringA(A(section).c_str(), A(key).c_str(), nullptr, A(fileName_).c_str());
}
