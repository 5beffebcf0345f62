/*
 * Converts text between the ANSI code page, wide strings and UTF-8. Splits and edits
 * backslash/colon file names without misreading the trail bytes of double-byte characters. Formats
 * numbers and dates with the locale's separators, and supplies a string list plus helpers that
 * read, write and query files. Every multi-byte decision goes through CharStarts and IsLeadByte,
 * which turn a zero code page into AnsiCodePage; the shared state is the test code page and the
 * lazily loaded decimal and thousand separators, both of which the test setters replace. Files are
 * written to a "~name.tmp" sibling that is renamed over the target, and off Windows conversions
 * keep ASCII and turn everything else into '?'.
 */
#include "sysutils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cwctype>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

// ---- Code pages ------------------------------------------------------------

namespace {
// Nonzero overrides the system code page for every call that passes 0 as its code page.
unsigned g_testCodePage = 0;
// Zero decimal means not loaded yet; a zero thousand separator after loading means numbers are not
// grouped.
wchar_t g_decimal = 0, g_thousand = 0;
}  // namespace

// The test override wins, then the system ANSI code page on Windows, else a fixed default.
unsigned AnsiCodePage() {
  if (g_testCodePage) return g_testCodePage;
#ifdef _WIN32
  return GetACP();
#else
  return 1252;
#endif
}

void SetAnsiCodePageForTests(unsigned codePage) { g_testCodePage = codePage; }

// 0 stands for the current ANSI code page; any other value passes through unchanged.
static unsigned Resolve(unsigned codePage) { return codePage ? codePage : AnsiCodePage(); }

// Single-byte code pages always answer false. Under 932, 0x82 is a lead byte while 0xB1 is a
// one-byte kana.
bool IsLeadByte(unsigned char c, unsigned codePage) {
  switch (Resolve(codePage)) {
    case 932:  // Shift-JIS: 81-9F and E0-FC lead; A1-DF are single-byte kana
      return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    case 936:
    case 949:
    case 950:
      return c >= 0x81 && c <= 0xFE;
    default:
      return false;
  }
}

// A lead byte in the last position counts as a one-byte character. Under 932 the bytes 41 82 A0 42
// give starts {0, 1, 3}.
std::vector<size_t> CharStarts(const std::string& s, unsigned codePage) {
  codePage = Resolve(codePage);
  std::vector<size_t> starts;
  for (size_t i = 0; i < s.size();) {
    starts.push_back(i);
    i += (IsLeadByte(static_cast<unsigned char>(s[i]), codePage) && i + 1 < s.size()) ? 2 : 1;
  }
  return starts;
}

// Windows asks MultiByteToWideChar for the length, then fills the string. Elsewhere each character
// start yields one wide character: ASCII is kept and anything else, including a whole double-byte
// pair, becomes '?'.
std::wstring AnsiToWide(const std::string& s, unsigned codePage) {
  if (s.empty()) return {};
#ifdef _WIN32
  UINT cp = Resolve(codePage);
  int n = MultiByteToWideChar(cp, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(cp, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
  return w;
#else
  std::wstring w;
  for (size_t i : CharStarts(s, codePage)) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    w += c < 0x80 ? static_cast<wchar_t>(c) : L'?';
  }
  return w;
#endif
}

namespace {

// `bestFit` lets the system write look-alikes; without it a character the
// code page lacks becomes the default character and `exact` turns false.
std::string ToAnsi(const std::wstring& s, unsigned codePage, bool bestFit, bool* exact) {
  // Set first so that empty input reports an exact conversion.
  if (exact) *exact = true;
  if (s.empty()) return {};
#ifdef _WIN32
  const UINT cp = Resolve(codePage);
  const int length = static_cast<int>(s.size());
  DWORD flags = bestFit ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* used = bestFit ? nullptr : &usedDefault;
  int n = WideCharToMultiByte(cp, flags, s.data(), length, nullptr, 0, nullptr, used);
  // UTF-8 and the stateful code pages take neither the flag nor the question
  // (refused as invalid flags or as an invalid parameter): asked plainly,
  // the round trip below tells whether the result is exact.
  const bool plain = n == 0 && flags != 0;
  if (plain) {
    flags = 0;
    used = nullptr;
    n = WideCharToMultiByte(cp, 0, s.data(), length, nullptr, 0, nullptr, nullptr);
  }
  // A failed conversion (n of 0) yields an empty string.
  std::string a(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(cp, flags, s.data(), length, &a[0], n, nullptr, used);
  // Exact means some output was produced, no default character was used and, when asked plainly,
  // converting back gives the same wide text.
  if (exact) *exact = n > 0 && !usedDefault && (!plain || AnsiToWide(a, cp) == s);
  return a;
#else
  (void)codePage;
  (void)bestFit;
  // Off Windows, ASCII passes through, every other character becomes '?' and clears `exact`.
  std::string a;
  for (wchar_t c : s) {
    a += c < 0x80 ? static_cast<char>(c) : '?';
    if (c >= 0x80 && exact) *exact = false;
  }
  return a;
#endif
}

}  // namespace

// Lossy: characters the code page lacks become the default character, never look-alikes.
std::string WideToAnsi(const std::wstring& s, unsigned codePage) { return ToAnsi(s, codePage, false, nullptr); }

// `ansi` is assigned even when the result is false, so callers must check the return value before
// using it.
bool WideToAnsiExact(const std::wstring& s, std::string& ansi, unsigned codePage) {
  bool exact = false;
  ansi = ToAnsi(s, codePage, false, &exact);
  return exact;
}

// Lets the system substitute look-alike characters for those the code page lacks.
std::string WideToAnsiNearest(const std::wstring& s, unsigned codePage) { return ToAnsi(s, codePage, true, nullptr); }

// With a 2-byte wchar_t a high surrogate followed by a low one forms one code point. For example
// D83D DE00 gives 0x1F600, encoded as F0 9F 98 80. An unpaired surrogate is encoded as a
// three-byte value.
std::string WideToUtf8(const std::wstring& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = static_cast<uint32_t>(s[i]);
    if (sizeof(wchar_t) == 2 && c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) {
      uint32_t lo = static_cast<uint32_t>(s[i + 1]);
      if (lo >= 0xDC00 && lo < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A byte that cannot start a sequence becomes '?' and decoding moves one byte on. Trailing bytes
// contribute their low six bits.
std::wstring Utf8ToWide(const std::string& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    uint32_t c;
    int extra;
    if (b < 0x80) { c = b; extra = 0; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; extra = 1; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; extra = 2; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; extra = 3; }
    else { out += L'?'; ++i; continue; }
    // A sequence cut off by the end of the string gives '?' and ends decoding. For example, E2 82
    // at the end has i + 2 >= size.
    if (i + extra >= s.size() && extra > 0) { out += L'?'; break; }
    for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += extra + 1;
    // Code points above 0xFFFF need a surrogate pair when wchar_t is 16 bits.
    if (sizeof(wchar_t) == 2 && c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (c >> 10));
      out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);
    }
  }
  return out;
}

// ---- File names ---------------------------------------------------------------

namespace {

// Offset just after the last single-byte character that is one of `delims`,
// or 0 when there is none.
size_t AfterLastDelimiter(const std::string& s, const char* delims, unsigned cp) {
  // Only single-byte characters count, so a trail byte that equals a delimiter does not split the
  // name.
  size_t after = 0;
  for (size_t i : CharStarts(s, cp)) {
    // A lead byte in the last position is treated as single, matching CharStarts.
    bool single = !IsLeadByte(static_cast<unsigned char>(s[i]), cp) || i + 1 == s.size();
    if (single && std::char_traits<char>::find(delims, std::char_traits<char>::length(delims), s[i]))
      after = i + 1;
  }
  return after;
}

size_t AfterLastDelimiter(const std::wstring& s, const wchar_t* delims) {
  size_t pos = s.find_last_of(delims);
  return pos == std::wstring::npos ? 0 : pos + 1;
}

// Offset of the extension's dot in the name part, or npos.
size_t ExtDot(const std::string& s, unsigned cp) {
  // Finds the last '.' at a character start in the name part. For "C:\a.b\c" the name starts at 7
  // and the only dot is at 4, so the result is npos.
  size_t dot = std::string::npos;
  size_t nameStart = AfterLastDelimiter(s, "\\:", cp);
  for (size_t i : CharStarts(s, cp)) {
    if (i >= nameStart && s[i] == '.') dot = i;
  }
  return dot;
}

// Same rule as the ANSI version, with no multi-byte concerns.
size_t ExtDot(const std::wstring& s) {
  size_t nameStart = AfterLastDelimiter(s, L"\\:");
  size_t dot = s.rfind(L'.');
  return (dot == std::wstring::npos || dot < nameStart) ? std::wstring::npos : dot;
}

}  // namespace

// Keeps the trailing delimiter, so "C:\dir\f.txt" gives "C:\dir\".
std::string ExtractFilePath(const std::string& path, unsigned cp) {
  return path.substr(0, AfterLastDelimiter(path, "\\:", Resolve(cp)));
}

// Colons delimit too, so "C:f.txt" gives "f.txt".
std::string ExtractFileName(const std::string& path, unsigned cp) {
  return path.substr(AfterLastDelimiter(path, "\\:", Resolve(cp)));
}

// Includes the dot and takes only the last extension, so "a.tar.gz" gives ".gz".
std::string ExtractFileExt(const std::string& path, unsigned cp) {
  size_t dot = ExtDot(path, Resolve(cp));
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

// `ext` should carry its own dot; it is simply appended when the name has no extension.
std::string ChangeFileExt(const std::string& path, const std::string& ext, unsigned cp) {
  size_t dot = ExtDot(path, Resolve(cp));
  return (dot == std::string::npos ? path : path.substr(0, dot)) + ext;
}

// The final character must be a single-byte backslash, not a trail byte that equals one. An empty
// path gives "\".
std::string IncludeTrailingBackslash(const std::string& path, unsigned cp) {
  cp = Resolve(cp);
  if (!path.empty() && AfterLastDelimiter(path, "\\", cp) == path.size()) return path;
  return path + "\\";
}

// Only ASCII letters change; both bytes of every double-byte character stay untouched.
static std::string MapAscii(const std::string& s, unsigned cp, bool upper) {
  std::string out = s;
  for (size_t i : CharStarts(s, Resolve(cp))) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (IsLeadByte(c, Resolve(cp))) continue;  // its trail byte is skipped by CharStarts
    if (upper && c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 32);
    if (!upper && c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c + 32);
  }
  return out;
}

std::string AnsiUpperCase(const std::string& s, unsigned cp) { return MapAscii(s, cp, true); }
std::string AnsiLowerCase(const std::string& s, unsigned cp) { return MapAscii(s, cp, false); }

// Case is ignored for ASCII letters only; different lengths fail before any mapping is done.
bool SameText(const std::string& a, const std::string& b, unsigned cp) {
  return a.size() == b.size() && AnsiUpperCase(a, cp) == AnsiUpperCase(b, cp);
}

std::wstring ExtractFilePath(const std::wstring& path) {
  return path.substr(0, AfterLastDelimiter(path, L"\\:"));
}

std::wstring ExtractFileName(const std::wstring& path) {
  return path.substr(AfterLastDelimiter(path, L"\\:"));
}

std::wstring ExtractFileExt(const std::wstring& path) {
  size_t dot = ExtDot(path);
  return dot == std::wstring::npos ? std::wstring() : path.substr(dot);
}

std::wstring ChangeFileExt(const std::wstring& path, const std::wstring& ext) {
  size_t dot = ExtDot(path);
  return (dot == std::wstring::npos ? path : path.substr(0, dot)) + ext;
}

// Unlike the ANSI version, this only checks the last code unit.
std::wstring IncludeTrailingBackslash(const std::wstring& path) {
  return (!path.empty() && path.back() == L'\\') ? path : path + L"\\";
}

// Windows maps case with CharUpperBuffW; elsewhere it uses towupper under the current C locale.
std::wstring AnsiUpperCase(const std::wstring& s) {
  std::wstring out = s;
#ifdef _WIN32
  if (!out.empty()) CharUpperBuffW(&out[0], static_cast<DWORD>(out.size()));
#else
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towupper(c));
#endif
  return out;
}

std::wstring AnsiLowerCase(const std::wstring& s) {
  std::wstring out = s;
#ifdef _WIN32
  if (!out.empty()) CharLowerBuffW(&out[0], static_cast<DWORD>(out.size()));
#else
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(c));
#endif
  return out;
}

bool SameText(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() && AnsiUpperCase(a) == AnsiUpperCase(b);
}

// ---- Numbers and text -------------------------------------------------------------

std::wstring IntToStr(long long v) { return std::to_wstring(v); }

// Always at least one digit. `digits` pads with zeros and never truncates: IntToHex(255, 4) gives
// "00FF".
std::wstring IntToHex(unsigned long long v, int digits) {
  std::wstring s;
  do {
    s.insert(s.begin(), L"0123456789ABCDEF"[v & 15]);
    v >>= 4;
  } while (v);
  while (static_cast<int>(s.size()) < digits) s.insert(s.begin(), L'0');
  return s;
}

// Trims characters up to ' ', then accepts an optional sign and then an optional '$' or "0x" for
// hex. So "-$1F" gives -31, while a missing digit or any stray character fails.
static bool ParseInt(const std::wstring& text, long long& out) {
  std::wstring s = Trim(text);
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == L'-' || s[i] == L'+')) neg = s[i++] == L'-';
  int base = 10;
  if (i < s.size() && s[i] == L'$') { base = 16; ++i; }
  else if (i + 1 < s.size() && s[i] == L'0' && (s[i + 1] == L'x' || s[i + 1] == L'X')) { base = 16; i += 2; }
  if (i >= s.size()) return false;
  unsigned long long v = 0;
  for (; i < s.size(); ++i) {
    wchar_t c = s[i];
    int d = (c >= L'0' && c <= L'9') ? c - L'0'
          : (base == 16 && c >= L'a' && c <= L'f') ? c - L'a' + 10
          : (base == 16 && c >= L'A' && c <= L'F') ? c - L'A' + 10 : -1;
    if (d < 0) return false;
    v = v * base + d;
    // The running value is checked against 2^62 after each digit.
    if (v > (1ull << 62)) return false;
  }
  out = neg ? -static_cast<long long>(v) : static_cast<long long>(v);
  return true;
}

// Throws EConvertError quoting the untrimmed input.
long long StrToInt(const std::wstring& s) {
  long long v;
  if (!ParseInt(s, v)) throw EConvertError(L"'" + s + L"' is not a valid integer value");
  return v;
}

// Returns `def` on any failure that ParseInt reports.
long long StrToIntDef(const std::wstring& s, long long def) {
  long long v;
  return ParseInt(s, v) ? v : def;
}

// Strips spaces and control characters (every code unit up to 0x20) from both ends.
std::wstring Trim(const std::wstring& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= L' ') ++b;
  while (e > b && s[e - 1] <= L' ') --e;
  return s.substr(b, e - b);
}

// ASCII only, unlike the locale-aware wide AnsiUpperCase.
std::wstring UpperCase(const std::wstring& s) {
  std::wstring out = s;
  for (wchar_t& c : out)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
  return out;
}

TDate Date() {
#ifdef _WIN32
  SYSTEMTIME t;
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay};
#else
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
#endif
}

// Uses the user's short date format on Windows; otherwise the year, month and day are zero-padded
// to four, two and two digits and joined by '/'.
std::wstring DateToStr(const TDate& d) {
#ifdef _WIN32
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(d.Year);
  t.wMonth = static_cast<WORD>(d.Month);
  t.wDay = static_cast<WORD>(d.Day);
  wchar_t buf[64];
  int n = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &t, nullptr, buf, 64);
  // The count includes the terminating null, hence n - 1.
  if (n > 0) return std::wstring(buf, n - 1);
#endif
  return Format(L"%.4d/%.2d/%.2d", {d.Year, d.Month, d.Day});
}

// Runs its body once, since a nonzero g_decimal marks the separators as loaded. The decimal
// separator is taken only from a non-empty locale value, and an empty thousand separator becomes
// 0, which turns grouping off.
static void LoadSeparators() {
  if (g_decimal) return;
  g_decimal = L'.';
  g_thousand = L',';
#ifdef _WIN32
  wchar_t buf[8];
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buf, 8) > 1) g_decimal = buf[0];
  int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, buf, 8);
  if (n > 0) g_thousand = n > 1 ? buf[0] : 0;
#endif
}

wchar_t DecimalSeparator() { LoadSeparators(); return g_decimal; }
wchar_t ThousandSeparator() { LoadSeparators(); return g_thousand; }
// Also counts as loading; passing 0 as the decimal makes the next query reload from the locale.
void SetSeparatorsForTests(wchar_t decimal, wchar_t thousand) { g_decimal = decimal; g_thousand = thousand; }

namespace {

// "123.45": |v| with `decimals` places, rounded half away from zero (as
// the user expects of a displayed figure), '.' as the point.
std::string RoundedAbs(double v, int decimals) {
  // Below 1e15 scaled units it rounds the integer count with floor(x + 0.5) and places the point
  // itself; larger magnitudes use printf's %f. For example 0.25 with 1 decimal gives 2.5, which
  // rounds to 3, then "03", then "0.3".
  double a = std::fabs(v);
  char buf[400];
  double scale = std::pow(10.0, decimals);
  if (a * scale < 1e15) {
    unsigned long long units = static_cast<unsigned long long>(std::floor(a * scale + 0.5));
    std::snprintf(buf, sizeof buf, "%llu", units);
    std::string digits = buf;
    if (decimals == 0) return digits;
    // Pads to decimals + 1 digits so that a "0" stands before the point.
    if (static_cast<int>(digits.size()) <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
    return digits.substr(0, digits.size() - decimals) + "." + digits.substr(digits.size() - decimals);
  }
  std::snprintf(buf, sizeof buf, "%.*f", decimals, a);
  return buf;
}

// Fixed-point text of |v| with the locale's separators.
std::wstring FixedDigits(double v, int decimals, bool group) {
  // Returns no sign; the caller adds one. Grouping inserts the separator every three digits from
  // the right, so "1234567" becomes "1,234,567".
  std::string s = RoundedAbs(v, decimals);
  size_t dot = s.find('.');
  std::wstring intPart, frac;
  for (size_t i = 0; i < s.size(); ++i) (dot == std::string::npos || i < dot ? intPart : frac) += static_cast<wchar_t>(s[i]);
  if (!frac.empty()) frac.erase(0, 1);
  if (group && ThousandSeparator()) {
    for (int i = static_cast<int>(intPart.size()) - 3; i > 0; i -= 3) intPart.insert(i, 1, ThousandSeparator());
  }
  return frac.empty() ? intPart : intPart + DecimalSeparator() + frac;
}

// The minus shows only if the rounded digits are not all zero, so -0.001 with 2 decimals prints
// "0.00".
bool IsNegative(double v, int decimals) {
  return v < 0 && RoundedAbs(v, decimals).find_first_of("123456789") != std::string::npos;
}

}  // namespace

// Handles "%%", an optional '-' for left alignment, a width, an optional ".prec" and the
// conversions d u x s f n e g, in either case. Each specifier takes the next argument in order. A
// trailing '%', a missing argument, a wrong argument kind or an unknown conversion throws
// EConvertError, while extra arguments are ignored.
std::wstring Format(const std::wstring& fmt, std::initializer_list<TFormatArg> args) {
  std::wstring out;
  auto next = args.begin();
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != L'%') { out += fmt[i]; continue; }
    if (++i >= fmt.size()) throw EConvertError(L"Format '" + fmt + L"' invalid or incompatible with argument");
    if (fmt[i] == L'%') { out += L'%'; continue; }
    bool left = false;
    if (fmt[i] == L'-') { left = true; ++i; }
    int width = 0, prec = -1;
    while (i < fmt.size() && iswdigit(fmt[i])) width = width * 10 + (fmt[i++] - L'0');
    if (i < fmt.size() && fmt[i] == L'.') {
      prec = 0;
      ++i;
      while (i < fmt.size() && iswdigit(fmt[i])) prec = prec * 10 + (fmt[i++] - L'0');
    }
    if (i >= fmt.size() || next == args.end())
      throw EConvertError(L"Format '" + fmt + L"' invalid or incompatible with argument");
    const TFormatArg& a = *next++;
    wchar_t conv = static_cast<wchar_t>(towlower(fmt[i]));
    std::wstring field;
    auto bad = [&] { return EConvertError(L"Format '" + fmt + L"' invalid or incompatible with argument"); };
    switch (conv) {
      case L'd':
      case L'u':
        if (a.kind != TFormatArg::Int) throw bad();
        // 'u' reads the value as a 32-bit unsigned, so -1 prints as 4294967295.
        field = std::to_wstring(conv == L'u' ? static_cast<long long>(static_cast<unsigned>(a.i)) : a.i);
        // Precision gives a minimum digit count with the sign kept in front, so "%.3d" of -5 gives
        // "-005".
        if (prec > 0) {
          bool neg = field[0] == L'-';
          std::wstring digits = neg ? field.substr(1) : field;
          while (static_cast<int>(digits.size()) < prec) digits.insert(digits.begin(), L'0');
          field = (neg ? L"-" : L"") + digits;
        }
        break;
      case L'x':
        if (a.kind != TFormatArg::Int) throw bad();
        // Negative values show their two's-complement bits. IntToHex produces uppercase, which a
        // lowercase 'x' lowers.
        field = IntToHex(static_cast<unsigned long long>(a.i), prec > 0 ? prec : 0);
        if (fmt[i] == L'x') field = AnsiLowerCase(field);
        break;
      case L's':
        if (a.kind != TFormatArg::Text) throw bad();
        // For text, precision truncates the string.
        field = prec >= 0 ? a.s.substr(0, prec) : a.s;
        break;
      case L'f':
      case L'n':
      case L'e':
      case L'g': {
        // An integer argument is accepted and widened to double.
        double v = a.kind == TFormatArg::Float ? a.f : a.kind == TFormatArg::Int ? static_cast<double>(a.i) : throw bad();
        if (conv == L'e' || conv == L'g') {
          char buf[64];
          // Precision defaults to 15, and only the '.' is replaced by the locale's decimal
          // separator.
          std::snprintf(buf, sizeof buf, conv == L'e' ? "%.*E" : "%.*G", prec < 0 ? 15 : prec, v);
          for (char* p = buf; *p; ++p) field += *p == '.' ? DecimalSeparator() : static_cast<wchar_t>(*p);
        } else {
          // Two decimals by default; 'n' adds thousand grouping.
          int d = prec < 0 ? 2 : prec;
          field = (IsNegative(v, d) ? L"-" : L"") + FixedDigits(v, d, conv == L'n');
        }
        break;
      }
      default:
        throw bad();
    }
    // Width pads with spaces and never truncates a longer field.
    if (static_cast<int>(field.size()) < width) {
      std::wstring pad(width - field.size(), L' ');
      field = left ? field + pad : pad + field;
    }
    out += field;
  }
  return out;
}

// Text before the first and after the last '0' or '#' is copied literally. '0' forces a digit, '#'
// allows one, and a ',' in the integer part turns on grouping. For example, "#,##0.00" applied to
// 1234.5 gives "1,234.50".
std::wstring FormatFloat(const std::wstring& pattern, double v) {
  // Split the pattern into the part before the digits, the digit part and the tail.
  size_t first = pattern.find_first_of(L"0#");
  // A pattern with no digit placeholders comes back unchanged and the value is ignored.
  if (first == std::wstring::npos) return pattern;
  size_t last = pattern.find_last_of(L"0#");
  std::wstring head = pattern.substr(0, first), tail = pattern.substr(last + 1);
  std::wstring body = pattern.substr(first, last - first + 1);
  size_t dot = body.find(L'.');
  std::wstring intSpec = body.substr(0, dot), fracSpec = dot == std::wstring::npos ? L"" : body.substr(dot + 1);
  bool group = intSpec.find(L',') != std::wstring::npos;
  int minInt = static_cast<int>(std::count(intSpec.begin(), intSpec.end(), L'0'));
  int minFrac = static_cast<int>(std::count(fracSpec.begin(), fracSpec.end(), L'0'));
  int maxFrac = minFrac + static_cast<int>(std::count(fracSpec.begin(), fracSpec.end(), L'#'));

  std::string s = RoundedAbs(v, maxFrac);
  size_t p = s.find('.');
  std::string ip = s.substr(0, p), fp = p == std::string::npos ? "" : s.substr(p + 1);
  while (static_cast<int>(fp.size()) > minFrac && !fp.empty() && fp.back() == '0') fp.pop_back();
  // With no '0' in the integer part, a zero integer vanishes: "#.##" applied to 0.5 gives ".5".
  if (ip == "0" && minInt == 0) ip.clear();
  while (static_cast<int>(ip.size()) < minInt) ip.insert(ip.begin(), '0');
  std::wstring out;
  for (size_t k = 0; k < ip.size(); ++k) {
    out += static_cast<wchar_t>(ip[k]);
    size_t left = ip.size() - k - 1;
    if (group && left > 0 && left % 3 == 0 && ThousandSeparator()) out += ThousandSeparator();
  }
  if (!fp.empty()) {
    out += DecimalSeparator();
    for (char c : fp) out += static_cast<wchar_t>(c);
  }
  // The minus goes after the literal head and only when a nonzero digit is shown: "Total #"
  // applied to -3 gives "Total -3".
  bool nonZero = out.find_first_of(L"123456789") != std::wstring::npos;
  return head + (v < 0 && nonZero ? L"-" : L"") + out + tail;
}

void Abort() { throw EAbort(L"Operation aborted"); }

// ---- String list ----------------------------------------------------------------------

void TStringList::Check(int i) const {
  // The bounds check shared by every indexed accessor; it throws EListError naming the index.
  if (i < 0 || i >= Count()) throw EListError(L"List index out of bounds (" + IntToStr(i) + L")");
}

const std::wstring& TStringList::operator[](int i) const { Check(i); return items_[i].s; }
std::wstring& TStringList::operator[](int i) { Check(i); return items_[i].s; }
void* TStringList::Object(int i) const { Check(i); return items_[i].obj; }
void TStringList::SetObject(int i, void* obj) { Check(i); items_[i].obj = obj; }

// Case-insensitive three-way comparison of the wide upper-cased strings, the ordering used by Add
// and Sort.
static int CompareText(const std::wstring& a, const std::wstring& b) {
  std::wstring ua = AnsiUpperCase(a), ub = AnsiUpperCase(b);
  return ua < ub ? -1 : ua > ub ? 1 : 0;
}

// Unsorted lists append. Sorted lists insert at the lower bound, before any equal entries, and
// return that index. With Duplicates off, an existing case-insensitive match's index is returned
// and `obj` is not stored.
int TStringList::Add(const std::wstring& s, void* obj) {
  if (!Sorted) {
    items_.push_back({s, obj});
    return Count() - 1;
  }
  auto at = std::lower_bound(items_.begin(), items_.end(), s,
                             [](const Item& it, const std::wstring& v) { return CompareText(it.s, v) < 0; });
  if (!Duplicates && at != items_.end() && CompareText(at->s, s) == 0) return static_cast<int>(at - items_.begin());
  at = items_.insert(at, {s, obj});
  return static_cast<int>(at - items_.begin());
}

// Places `s` at `i` whatever the value of Sorted; `i` may equal Count to append, and the new
// item's object is null.
void TStringList::Insert(int i, const std::wstring& s) {
  if (i < 0 || i > Count()) throw EListError(L"List index out of bounds (" + IntToStr(i) + L")");
  items_.insert(items_.begin() + i, {s, nullptr});
}

void TStringList::Delete(int i) { Check(i); items_.erase(items_.begin() + i); }

void TStringList::Exchange(int a, int b) {
  Check(a);
  Check(b);
  std::swap(items_[a], items_[b]);
}

// Both indexes must already exist. Erasing first and then inserting leaves the item at `to`, so A
// B C with Move(0, 2) gives B C A.
void TStringList::Move(int from, int to) {
  Check(from);
  Check(to);
  Item it = items_[from];
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, it);
}

// A linear case-insensitive scan, even for a sorted list.
int TStringList::IndexOf(const std::wstring& s) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(items_[i].s, s)) return i;
  return -1;
}

// The sort is stable, so items that compare equal keep their relative order.
void TStringList::Sort() {
  std::stable_sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) { return CompareText(a.s, b.s) < 0; });
}

// Every item, the last included, is followed by CRLF.
std::wstring TStringList::Text() const {
  std::wstring t;
  for (const Item& it : items_) t += it.s + L"\r\n";
  return t;
}

// CR, LF or CRLF each end a line and a final unterminated line is kept, so "a\r\n\r\nb" gives "a",
// "" and "b". Objects are dropped.
void TStringList::SetText(const std::wstring& text) {
  items_.clear();
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r' || text[i] == L'\n') {
      items_.push_back({text.substr(start, i - start), nullptr});
      if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) items_.push_back({text.substr(start), nullptr});
}

// Lines are decoded with the current ANSI code page.
void TStringList::LoadFromFile(const std::wstring& fileName) {
  items_.clear();
  for (const std::string& line : ReadTextFileLines(fileName)) items_.push_back({AnsiToWide(line), nullptr});
}

// WideToAnsi is lossy for characters the code page lacks; the write replaces the file through a
// temporary copy.
void TStringList::SaveToFile(const std::wstring& fileName) const {
  std::vector<std::string> lines;
  for (const Item& it : items_) lines.push_back(WideToAnsi(it.s));
  WriteTextFileLines(fileName, lines);
}

// ---- Text files -------------------------------------------------------------------

namespace {

// Windows opens the wide name directly; elsewhere the name and mode are converted to UTF-8.
FILE* OpenFile(const std::wstring& name, const wchar_t* mode) {
#ifdef _WIN32
  return _wfopen(name.c_str(), mode);
#else
  return std::fopen(WideToUtf8(name).c_str(), WideToUtf8(mode).c_str());
#endif
}

}  // namespace

// Same line rules as TStringList::SetText: CR, LF or CRLF end a line and an unterminated tail is
// kept.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Reads the whole file in 64 KiB chunks. A read error is thrown only after the file is closed.
std::vector<std::string> ReadTextFileLines(const std::wstring& fileName) {
  FILE* f = OpenFile(fileName, L"rb");
  if (!f) throw EInOutError(L"Cannot open file \"" + fileName + L"\"");
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw EInOutError(L"Cannot read file \"" + fileName + L"\"");
  return SplitLines(text);
}

// Writes CRLF after each line. A read-only target or a failed write throws EInOutError.
void WriteTextFileLines(const std::wstring& fileName, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  if (!WriteFileReplacing(fileName, text)) throw EInOutError(L"Cannot write file \"" + fileName + L"\"");
}

// ---- Writing files ------------------------------------------------------------------------

bool CloseWrittenFile(std::FILE* f) {
  // Flushing, the error flag and closing must all succeed; the close is attempted even after a
  // failed flush.
  if (!f) return false;
  bool ok = std::fflush(f) == 0;
  ok = !std::ferror(f) && ok;
  return std::fclose(f) == 0 && ok;
}

bool IsReadOnlyFile(const std::wstring& fileName) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(fileName.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
#else
  // Off Windows the name is converted to UTF-8 and checked by the byte-path overload.
  return IsReadOnlyFile(WideToUtf8(fileName));
#endif
}

bool IsReadOnlyFile(const std::string& ansiFileName) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesA(ansiFileName.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
#else
  // The owner's write bit stands for the attribute, as wine shows it.
  struct stat st {};
  // A file that cannot be stat'ed, such as a missing one, counts as not read-only.
  return stat(ansiFileName.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
#endif
}

// The file system takes '/' for a separator too.
std::wstring TemporaryFileFor(const std::wstring& fileName) {
  // The temporary file sits beside the target: "C:\d\f.txt" gives "C:\d\~f.txt.tmp".
  const size_t name = AfterLastDelimiter(fileName, L"\\/:");
  return fileName.substr(0, name) + L"~" + fileName.substr(name) + L".tmp";
}

std::string TemporaryFileFor(const std::string& ansiFileName, unsigned codePage) {
  const size_t name = AfterLastDelimiter(ansiFileName, "\\/:", Resolve(codePage));
  return ansiFileName.substr(0, name) + "~" + ansiFileName.substr(name) + ".tmp";
}

// Refuses a read-only target, writes the bytes to the temporary file, flushes and closes it, then
// renames it over the target. On any failure the temporary file is removed and false is returned,
// leaving the target as it was.
bool WriteFileReplacing(const std::wstring& fileName, const std::string& bytes) {
  if (IsReadOnlyFile(fileName)) return false;
  const std::wstring temp = TemporaryFileFor(fileName);
#ifdef _WIN32
  // A leftover of a write that never finished is overwritten; a temporary
  // that another writer holds open is not ours to take.
  HANDLE f = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    // Writes at most 1 MiB per call so each length fits a DWORD; a short or failed write ends the
    // loop.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    DWORD put = 0;
    ok = WriteFile(f, bytes.data() + done, want, &put, nullptr) && put == want;
    done += put;
  }
  // Flushing and closing are attempted even after a failed write so the handle is always released;
  // the move happens only if every step succeeded.
  ok = FlushFileBuffers(f) && ok;
  ok = CloseHandle(f) && ok;
  ok = ok && MoveFileExW(temp.c_str(), fileName.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileW(temp.c_str());
#else
  const std::string name = WideToUtf8(temp);
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return false;
  // Empty content skips fwrite and leaves an empty file.
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = CloseWrittenFile(f) && ok;
  ok = ok && std::rename(name.c_str(), WideToUtf8(fileName).c_str()) == 0;
  if (!ok) std::remove(name.c_str());
#endif
  return ok;
}

// ---- Paths for ANSI interfaces ------------------------------------------------------------

#ifdef _WIN32
namespace {

// The path as GetShortPathNameW or GetLongPathNameW gives it; empty when it
// does not exist.
std::wstring PathForm(DWORD(WINAPI* form)(LPCWSTR, LPWSTR, DWORD), const std::wstring& path) {
  // The first call returns the size including the terminating null. A second result that is not
  // below n means the buffer was too small, which gives empty.
  const DWORD n = form(path.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring out(n, L'\0');
  const DWORD got = form(path.c_str(), &out[0], n);
  if (got == 0 || got >= n) return {};
  out.resize(got);
  return out;
}

}  // namespace
#endif

// Tries the path as it is, then short folders with the file's own name, then the whole short path.
// If none converts exactly, `ansi` is cleared and false is returned.
bool AnsiPath(const std::wstring& path, std::string& ansi) {
  if (WideToAnsiExact(path, ansi)) return true;
#ifdef _WIN32
  // The file keeps its own name whenever the code page spells it, and only
  // the folders above it go by their short names: some libraries name what
  // they write after the file, and a file not made yet has no short name of
  // its own.
  const size_t slash = path.find_last_of(L"\\/");
  // Needs a separator with a name after it; a path ending in a separator goes straight to the
  // whole-path attempt.
  if (slash != std::wstring::npos && slash + 1 < path.size()) {
    const std::wstring folder = PathForm(GetShortPathNameW, path.substr(0, slash + 1));
    if (!folder.empty() && WideToAnsiExact(IncludeTrailingBackslash(folder) + path.substr(slash + 1), ansi))
      return true;
  }
  const std::wstring spelt = PathForm(GetShortPathNameW, path);
  if (!spelt.empty() && WideToAnsiExact(spelt, ansi)) return true;
#endif
  ansi.clear();
  return false;
}

std::wstring LongPathName(const std::wstring& path) {
#ifdef _WIN32
  // Returns the input unchanged when it cannot be expanded, such as a path that does not exist.
  const std::wstring full = PathForm(GetLongPathNameW, path);
  return full.empty() ? path : full;
#else
  return path;
#endif
}

// True only for an existing non-directory; a directory gives false.
bool FileExists(const std::wstring& fileName) {
#ifdef _WIN32
  DWORD a = GetFileAttributesW(fileName.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
#else
  struct stat st;
  return stat(WideToUtf8(fileName).c_str(), &st) == 0 && S_ISREG(st.st_mode);
#endif
}

bool DirectoryExists(const std::wstring& dir) {
#ifdef _WIN32
  DWORD a = GetFileAttributesW(dir.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
#else
  struct stat st;
  return stat(WideToUtf8(dir).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
#endif
}

bool CreateDir(const std::wstring& dir) {
#ifdef _WIN32
  return CreateDirectoryW(dir.c_str(), nullptr) != 0;
#else
  // The 0777 mode is reduced by the process umask.
  return mkdir(WideToUtf8(dir).c_str(), 0777) == 0;
#endif
}

bool RemoveFile(const std::wstring& fileName) {
#ifdef _WIN32
  return DeleteFileW(fileName.c_str()) != 0;
#else
  return unlink(WideToUtf8(fileName).c_str()) == 0;
#endif
}

// Returns -1 when the file cannot be queried; on Windows the size joins the high and low 32-bit
// halves.
long long FileSizeByName(const std::wstring& fileName) {
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(fileName.c_str(), GetFileExInfoStandard, &d)) return -1;
  return (static_cast<long long>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
#else
  struct stat st;
  return stat(WideToUtf8(fileName).c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
#endif
}
