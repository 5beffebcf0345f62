// M3U play lists, as the transfer list writes them and the transfer list and
// the player read them: a text file in the ANSI code page, one path per line.
// The lines are turned into wide paths first, so that a code page 932 trail
// byte that happens to be a backslash never splits a name.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace dovrel {

// The paths named by the lines of a play list at `m3uPath`, in file order.
// Empty lines are left out. A line with a drive ("C:..."), a UNC path
// ("\\server\share\...") and a rooted path ("\music\...", on the play list's
// drive) are absolute; every other line is taken relative to the play list's
// folder. Whether a path names an existing file is the caller's to check, so
// comment lines fall out there.
std::vector<std::wstring> M3UPaths(const std::string& bytes, const std::wstring& m3uPath,
                                   const std::function<std::wstring(const std::string&)>& fromAnsi);

// The same paths handed one at a time to `visit`, without holding all the
// lines at once; `visit` answers false to stop the walk there.
void ForEachM3UPath(const std::string& bytes, const std::wstring& m3uPath,
                    const std::function<std::wstring(const std::string&)>& fromAnsi,
                    const std::function<bool(const std::wstring&)>& visit);

// A play list's text: every line ended by CR LF, nothing else.
std::string M3UText(const std::vector<std::string>& ansiLines);

// ".m3u" in any case: play lists are never nested.
bool IsM3UPath(const std::wstring& path);

}  // namespace dovrel
