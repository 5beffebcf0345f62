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
  if (file.empty()) return {};
  std::vector<char> buf(65536);
  DWORD n = GetPrivateProfileStringA(section.c_str(), nullptr, "", buf.data(), static_cast<DWORD>(buf.size()), file.c_str());
  return ZeroSeparated(buf, n);
}

void CheckWritten(BOOL ok, const std::wstring& file) {
  if (!ok) throw EInOutError(L"Unable to write to " + file);
}

}  // namespace

TIniFile::TIniFile(std::wstring fileName) : fileName_(std::move(fileName)) {
  // Without a spelling the name stays empty: the profile API would take an
  // empty or nearest name for a file in the Windows folder.
  AnsiPath(fileName_, ansiName_);
}

std::wstring TIniFile::ReadString(const std::wstring& section, const std::wstring& key, const std::wstring& def) const {
  if (ansiName_.empty()) return def;
  std::vector<char> buf(4096);
  DWORD n = GetPrivateProfileStringA(A(section).c_str(), A(key).c_str(), A(def).c_str(), buf.data(),
                                     static_cast<DWORD>(buf.size()), ansiName_.c_str());
  return AnsiToWide(std::string(buf.data(), n));
}

long long TIniFile::ReadInteger(const std::wstring& section, const std::wstring& key, long long def) const {
  return StrToIntDef(ReadString(section, key, L""), def);
}

bool TIniFile::ReadBool(const std::wstring& section, const std::wstring& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
  CheckWritten(!ansiName_.empty() && WritePrivateProfileStringA(A(section).c_str(), A(key).c_str(), A(value).c_str(),
                                                                ansiName_.c_str()),
               fileName_);
}

void TIniFile::WriteInteger(const std::wstring& section, const std::wstring& key, long long value) {
  WriteString(section, key, IntToStr(value));
}

void TIniFile::WriteBool(const std::wstring& section, const std::wstring& key, bool value) {
  WriteString(section, key, value ? L"1" : L"0");
}

bool TIniFile::SectionExists(const std::wstring& section) const { return !Keys(ansiName_, A(section)).empty(); }

bool TIniFile::ValueExists(const std::wstring& section, const std::wstring& key) const {
  for (const std::string& k : Keys(ansiName_, A(section)))
    if (SameText(k, A(key))) return true;
  return false;
}

std::vector<std::wstring> TIniFile::ReadSection(const std::wstring& section) const {
  std::vector<std::wstring> out;
  for (const std::string& k : Keys(ansiName_, A(section))) out.push_back(AnsiToWide(k));
  return out;
}

void TIniFile::EraseSection(const std::wstring& section) {
  CheckWritten(!ansiName_.empty() && WritePrivateProfileStringA(A(section).c_str(), nullptr, nullptr, ansiName_.c_str()),
               fileName_);
}

void TIniFile::DeleteKey(const std::wstring& section, const std::wstring& key) {
  if (!ansiName_.empty()) WritePrivateProfileStringA(A(section).c_str(), A(key).c_str(), nullptr, ansiName_.c_str());
}

bool TSettingsWriter::Write(const std::function<void()>& write) {
  try {
    write();
    return true;
  } catch (const std::exception&) {
    Failed();
    return false;
  }
}

void TSettingsWriter::Failed() {
  if (reported_) return;
  reported_ = true;
  if (OnFailure) OnFailure();
}
