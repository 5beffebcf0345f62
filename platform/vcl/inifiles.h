// Settings files in the platform's INI format (ANSI text, sections, keys).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sysutils.h"

// Every call reads or writes the file at once, through the profile API, so
// the file is the platform's own format in the ANSI code page. Texts are
// UTF-16 here and converted at the file boundary; the file goes by its
// AnsiPath. A file that has no ANSI spelling reads as empty, and writing it
// raises EInOutError, like a file that cannot be written.
class TIniFile {
 public:
  explicit TIniFile(std::wstring fileName);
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
  std::string ansiName_;  // empty when the name has no ANSI spelling
};

// Settings written as a program goes along and when it closes: a file that
// cannot be written (read-only, a full disk, a folder with no ANSI spelling)
// costs those settings, never the close or the command. The first failure
// calls OnFailure, so that the program says so once; later ones are silent.
class TSettingsWriter {
 public:
  std::function<void()> OnFailure;
  // Runs `write`; false when it raised.
  bool Write(const std::function<void()>& write);
  // A failure found elsewhere (the form storage), reported the same way.
  void Failed();

 private:
  bool reported_ = false;
};
