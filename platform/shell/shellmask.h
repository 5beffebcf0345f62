// File masks as the shell views take them: one or more wildcard patterns
// separated by ';' ("*.mp3;*.wav"), '*' for any run of characters and '?'
// for one, letters compared without regard to case. Portable: no Windows.
#pragma once

#include <string>
#include <vector>

namespace shellmask {

// The patterns of a mask, blanks around each trimmed, empty ones dropped.
std::vector<std::wstring> Split(const std::wstring& mask);

// Whether one name matches one pattern.
bool MatchPattern(const std::wstring& pattern, const std::wstring& name);

// Whether a name matches any pattern of a mask; an empty mask matches all.
bool Matches(const std::wstring& mask, const std::wstring& name);

}  // namespace shellmask
