// Settings files in the platform's INI format (ANSI text, sections, keys).
#pragma once

#include <string>
#include <vector>

#include "sysutils.h"

// Every call reads or writes the file at once, through the profile API, so
// the file is the platform's own format in the ANSI code page. Texts are
// UTF-16 here and converted at the file boundary.
class TIniFile {
 public:
  explicit TIniFile(std::wstring fileName) : fileName_(std::move(fileName)) {}
  const std::wstring& FileName() const { return fileName_; }

  std::wstring ReadString(const std::wstring& section, const std::wstring& key, const std::wstring& def) const;
  long long ReadInteger(const std::wstring& section, const std::wstring& key, long long def) const;
  bool ReadBool(const std::wstring& section, const std::wstring& key, bool def) const;
  void WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value);
  void WriteInteger(const std::wstring& section, const std::wstring& key, long long value);
  void WriteBool(const std::wstring& section, const std::wstring& key, bool value);  // "1" / "0"

  bool SectionExists(const std::wstring& section) const;
  bool ValueExists(const std::wstring& section, const std::wstring& key) const;
  std::vector<std::wstring> ReadSection(const std::wstring& section) const;  // the keys
  void EraseSection(const std::wstring& section);
  void DeleteKey(const std::wstring& section, const std::wstring& key);

 private:
  std::wstring fileName_;
};
