// M3U play lists, as the transfer list writes them and the transfer list and
// the player read them: a text file in the ANSI code page (or, read only,
// in UTF-8 or UTF-16 after that code's mark), one path per line. The lines
// are turned into wide paths first, so that a code page 932 trail byte that
// happens to be a backslash never splits a name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dovrel {

// Of a list file both readers hold at most 8 MB of lines that may be
// entries: a list holds 10,000 entries and a line names one path, so that
// is more than a list can take. Comment lines are never held, however long
// (a picture put in one, say): they are skipped to their line end as the
// file is read. The readers look at no more than a list's first 64 MB.
constexpr size_t kListHeadBytes = size_t(8) << 20;
constexpr uint64_t kListReadBytes = uint64_t(64) << 20;

// The text the readers take of a list file of `fileSize` bytes: its lines
// that may be entries, each ended by LF, in file order; empty lines and
// comment lines ("#...") are left out. A file that begins with the UTF-8
// mark gives that mark and its lines as they are; one that begins with the
// UTF-16 mark (little- or big-endian, as the mark says) gives its lines
// turned into UTF-8, after the UTF-8 mark; any other file its lines as
// they are, in the ANSI code page. `cut` is set when lines that may be
// entries were left out: a line that did not fit in `keepBytes` of text
// (it and the rest are left out), or a file longer than `readBytes`, whose
// last line cut there is left out too. `read` fills its buffer with the
// file's next bytes, as many as asked, or answers false; the file is read
// in pieces of `pieceBytes`, and no further than needed.
bool ReadListLines(uint64_t fileSize, const std::function<bool(char* to, size_t count)>& read, std::string& text,
                   bool& cut, size_t keepBytes = kListHeadBytes, uint64_t readBytes = kListReadBytes,
                   size_t pieceBytes = size_t(64) << 10);

// The paths named by the lines of a play list at `m3uPath`, in file order.
// Empty lines, comment lines ("#EXTM3U", "#EXTINF:...") and lines that
// hold a NUL (which no path does, and which would end the path early) are
// left out. A list that begins with the UTF-8 byte-order mark is read as
// UTF-8, any other in the ANSI code page through `fromAnsi` (ReadListLines
// gives a UTF-16 list as UTF-8 with its mark). A line with a drive
// ("C:..."), a UNC path ("\\server\share\...") and a rooted path ("\music\...",
// on the play list's drive) are absolute; every other line is taken relative
// to the play list's folder. Whether a path names an existing file is the
// caller's to check.
std::vector<std::wstring> M3UPaths(const std::string& bytes, const std::wstring& m3uPath,
                                   const std::function<std::wstring(const std::string&)>& fromAnsi);

// The same paths handed one at a time to `visit`, without holding all the
// lines at once; `visit` answers false to stop the walk there. `wanted`,
// when given, sees each line's bytes first: a line it refuses is skipped
// before it is turned into text, so that megabytes of lines that cannot
// be entries cost next to nothing.
void ForEachM3UPath(const std::string& bytes, const std::wstring& m3uPath,
                    const std::function<std::wstring(const std::string&)>& fromAnsi,
                    const std::function<bool(const std::wstring&)>& visit,
                    const std::function<bool(std::string_view line)>& wanted = nullptr);

// A play list's text: every line ended by CR LF, nothing else.
std::string M3UText(const std::vector<std::string>& ansiLines);

// ".m3u" in any case: play lists are never nested.
bool IsM3UPath(const std::wstring& path);

}  // namespace dovrel
