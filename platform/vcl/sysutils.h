// Run-time helpers of the class library: text conversion between the ANSI
// code page and UTF-16, file names that respect double-byte code pages,
// exceptions, formatting, string lists and text files.
//
// Everything here is portable: the native build tests it under the
// sanitizers. Windows-only pieces are marked.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

// ---- Code pages -----------------------------------------------------------

// The process's ANSI code page (GetACP on Windows; 1252 elsewhere unless
// SetAnsiCodePageForTests chose another).
unsigned AnsiCodePage();
void SetAnsiCodePageForTests(unsigned codePage);

// True when c begins a two-byte character in the code page (932 Shift-JIS,
// 936, 949 Unified Hangul, 950). A trail byte may be '\\', ':' or a letter.
bool IsLeadByte(unsigned char c, unsigned codePage);

// Byte offsets at which characters start; a lead byte at the very end (a
// damaged name) counts as a character of its own.
std::vector<size_t> CharStarts(const std::string& s, unsigned codePage);

// ANSI bytes <-> UTF-16, in the ANSI code page unless another is named.
// Written once here; every file and device boundary goes through these.
// Natively, only ASCII converts exactly (the others become '?').
//
// WideToAnsi never writes a nearest spelling ("café" is not "cafe", which
// may name another file): a character the code page lacks becomes its
// default character '?'. WideToAnsiExact tells whether every character was
// spelled. WideToAnsiNearest keeps the system's best fit, for display text
// stored in an ANSI format (tags) where a look-alike reads better than '?';
// never for a name.
std::wstring AnsiToWide(const std::string& s, unsigned codePage = 0);
std::string WideToAnsi(const std::wstring& s, unsigned codePage = 0);
bool WideToAnsiExact(const std::wstring& s, std::string& ansi, unsigned codePage = 0);
std::string WideToAnsiNearest(const std::wstring& s, unsigned codePage = 0);
std::string WideToUtf8(const std::wstring& s);
std::wstring Utf8ToWide(const std::string& s);

// ---- File names -------------------------------------------------------------
// The ANSI forms walk the text character by character in the code page, so a
// trail byte '\\' (e.g. cp932 "表" = 0x95 0x5C) never counts as a separator.

std::string ExtractFilePath(const std::string& path, unsigned codePage = 0);  // with the final '\'
std::string ExtractFileName(const std::string& path, unsigned codePage = 0);
std::string ExtractFileExt(const std::string& path, unsigned codePage = 0);   // with the dot
std::string ChangeFileExt(const std::string& path, const std::string& ext, unsigned codePage = 0);
std::string IncludeTrailingBackslash(const std::string& path, unsigned codePage = 0);
std::string AnsiUpperCase(const std::string& s, unsigned codePage = 0);  // ASCII letters only
std::string AnsiLowerCase(const std::string& s, unsigned codePage = 0);
bool SameText(const std::string& a, const std::string& b, unsigned codePage = 0);

std::wstring ExtractFilePath(const std::wstring& path);
std::wstring ExtractFileName(const std::wstring& path);
std::wstring ExtractFileExt(const std::wstring& path);
std::wstring ChangeFileExt(const std::wstring& path, const std::wstring& ext);
std::wstring IncludeTrailingBackslash(const std::wstring& path);
std::wstring AnsiUpperCase(const std::wstring& s);
std::wstring AnsiLowerCase(const std::wstring& s);
bool SameText(const std::wstring& a, const std::wstring& b);

// ---- Numbers and text ---------------------------------------------------------

std::wstring IntToStr(long long v);
std::wstring IntToHex(unsigned long long v, int digits);
long long StrToInt(const std::wstring& s);  // EConvertError on bad text
long long StrToIntDef(const std::wstring& s, long long def);
std::wstring Trim(const std::wstring& s);
std::wstring UpperCase(const std::wstring& s);  // ASCII only

// Today's date, and a date in the user's short date format (yyyy/mm/dd
// outside Windows).
struct TDate {
  int Year, Month, Day;
};
TDate Date();
std::wstring DateToStr(const TDate& d);

// The locale's separators (read from the user's locale on Windows).
wchar_t DecimalSeparator();
wchar_t ThousandSeparator();
void SetSeparatorsForTests(wchar_t decimal, wchar_t thousand);

// One argument of Format: integer, floating point or text.
struct TFormatArg {
  enum Kind { Int, Float, Text } kind;
  long long i = 0;
  double f = 0;
  std::wstring s;
  TFormatArg(int v) : kind(Int), i(v) {}
  TFormatArg(unsigned v) : kind(Int), i(v) {}
  TFormatArg(long v) : kind(Int), i(v) {}
  TFormatArg(unsigned long v) : kind(Int), i(static_cast<long long>(v)) {}
  TFormatArg(long long v) : kind(Int), i(v) {}
  TFormatArg(unsigned long long v) : kind(Int), i(static_cast<long long>(v)) {}
  TFormatArg(double v) : kind(Float), f(v) {}
  TFormatArg(const wchar_t* v) : kind(Text), s(v) {}
  TFormatArg(std::wstring v) : kind(Text), s(std::move(v)) {}
};

// Format(L"%d of %s, %16.0n KB", {3, name, kb}): %d %u %x %X %s %f %e %g %n
// (%n: fixed with thousands separators) %%, with flags '-', width and
// precision. A missing or mistyped argument raises EConvertError.
std::wstring Format(const std::wstring& fmt, std::initializer_list<TFormatArg> args);

// FormatFloat(L"#,##0.00", v): digits '0' (always) and '#' (when needed),
// ',' anywhere in the integer part (group by three), '.' the decimal point;
// other characters are copied. Rounds half away from zero.
std::wstring FormatFloat(const std::wstring& pattern, double v);

// ---- Exceptions -------------------------------------------------------------------

// Base of every error the programs raise; Message is what the user sees.
class Exception : public std::exception {
 public:
  explicit Exception(std::wstring message) : message_(std::move(message)), utf8_(WideToUtf8(message_)) {}
  const std::wstring& Message() const { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  std::wstring message_;
  std::string utf8_;
};

class EConvertError : public Exception { using Exception::Exception; };
class EInOutError : public Exception { using Exception::Exception; };
class EListError : public Exception { using Exception::Exception; };
class EOSError : public Exception { using Exception::Exception; };
class ERangeError : public Exception { using Exception::Exception; };
class EAbort : public Exception { using Exception::Exception; };  // silent: no box

// Raises EAbort: leaves an event handler without a message.
[[noreturn]] void Abort();

// ---- String list ------------------------------------------------------------------------

class TStringList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  const std::wstring& operator[](int i) const;
  std::wstring& operator[](int i);
  void* Object(int i) const;
  void SetObject(int i, void* obj);
  int Add(const std::wstring& s, void* obj = nullptr);  // sorted lists insert in order
  void Insert(int i, const std::wstring& s);
  void Delete(int i);
  void Exchange(int a, int b);
  void Move(int from, int to);
  void Clear() { items_.clear(); }
  int IndexOf(const std::wstring& s) const;  // same-text comparison
  void Sort();

  bool Sorted = false;  // Add keeps the list in same-text order
  bool Duplicates = true;  // with Sorted: false ignores an equal string

  // Lines joined with CR LF; setting splits at CR LF, LF or CR.
  std::wstring Text() const;
  void SetText(const std::wstring& text);
  // Through the text-file helpers below (ANSI file, CR LF written).
  void LoadFromFile(const std::wstring& fileName);
  void SaveToFile(const std::wstring& fileName) const;

 private:
  struct Item {
    std::wstring s;
    void* obj;
  };
  std::vector<Item> items_;
  void Check(int i) const;
};

// ---- Text files ---------------------------------------------------------------------------
// ANSI files: lines end with CR LF when written; CR LF, LF or a lone CR end
// a line when read. Errors raise EInOutError naming the file.

std::vector<std::string> ReadTextFileLines(const std::wstring& fileName);
// The new file takes the old one's place only once it is written whole.
void WriteTextFileLines(const std::wstring& fileName, const std::vector<std::string>& lines);
std::vector<std::string> SplitLines(const std::string& text);

// ---- Writing files ------------------------------------------------------------------------
// A written file counts as good only when its data reached the system and it
// closed. Some C run-times answer success from fclose although the flush it
// made failed (a full disk), so the flush and the stream's error state are
// asked first, and the close after them.

// Flushes, checks the stream's error state and closes f (always, also after
// a failure); true when all of it succeeded. A null f is false.
bool CloseWrittenFile(std::FILE* f);

// A file whose read-only attribute is set: it is never written or
// replaced, even where the system would let this user do it (a program
// running with every right). False for a file that does not exist. The
// ANSI form takes the path as the ANSI interfaces do.
bool IsReadOnlyFile(const std::wstring& fileName);
bool IsReadOnlyFile(const std::string& ansiFileName);

// The one name under which a new content of fileName is written before it
// takes fileName's place: "~name.ext.tmp" in the same folder. A writer
// stopped half-way (a killed program) leaves this file; the next write of
// the same target removes it first.
std::wstring TemporaryFileFor(const std::wstring& fileName);
std::string TemporaryFileFor(const std::string& ansiFileName, unsigned codePage = 0);

// Writes bytes to fileName's temporary file, then puts it in fileName's
// place; false when any step failed, and then the old file (or none) is as
// it was and no temporary is left. A read-only fileName is refused before
// anything is written.
bool WriteFileReplacing(const std::wstring& fileName, const std::string& bytes);

// ---- Paths for ANSI interfaces ------------------------------------------------------------
// A path handed to an interface that takes ANSI names (a library, the
// profile API, another program): the path itself when the code page spells
// it; else its folder's short path and the file's own name (also for a file
// not made yet); else its whole 8.3 short path. False when none is spelled:
// the caller then refuses, for any nearest spelling would name another
// file. Natively only ASCII paths are spelled.
bool AnsiPath(const std::wstring& path, std::string& ansi);
// The long form of a path that may hold 8.3 short names; the path itself
// when it has none or does not exist.
std::wstring LongPathName(const std::wstring& path);

bool FileExists(const std::wstring& fileName);
bool DirectoryExists(const std::wstring& dir);
bool CreateDir(const std::wstring& dir);  // false when it exists or fails
bool RemoveFile(const std::wstring& fileName);  // false when it could not be deleted
long long FileSizeByName(const std::wstring& fileName);  // -1 when missing
