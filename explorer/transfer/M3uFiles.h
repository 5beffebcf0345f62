// M3U play lists, as the transfer list writes them and the transfer list and
// the player read them: a text file in the ANSI code page, one path per line.
// The lines are turned into wide paths first, so that a code page 932 trail
// byte that happens to be a backslash never splits a name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dovrel {

// Of a list file both readers take the first 8 MB at most: a list holds
// 10,000 entries and a line names one path, so that head holds more lines
// than a list can take, and what lies beyond is never read.
constexpr size_t kListHeadBytes = size_t(8) << 20;

// The text the readers take of a list file of `fileSize` bytes: all of a
// file that fits the head; of a longer one the whole lines of its first
// `headBytes`, and `cut` set, since the rest is left out (the readers say
// so). `read` fills its buffer with the file's first bytes, as many as
// asked, or answers false.
bool ReadListHead(uint64_t fileSize, const std::function<bool(char* to, size_t count)>& read, std::string& text,
                  bool& cut, size_t headBytes = kListHeadBytes);

// The paths named by the lines of a play list at `m3uPath`, in file order.
// Empty lines and comment lines ("#EXTM3U", "#EXTINF:...") are left out. A
// list that begins with the UTF-8 byte-order mark is read as UTF-8, any
// other in the ANSI code page through `fromAnsi`. A line with a drive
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
