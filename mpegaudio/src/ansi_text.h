// File names and texts in the system's ANSI code page. In double-byte code
// pages (932 and its kin) a trail byte may look like '\\', '.' or an ASCII
// letter, so these helpers walk whole characters and never fold the case of
// a trail byte.
#pragma once

#include <cstddef>
#include <string>

namespace ambrel {

// True when `c` starts a two-byte character in the ANSI code page.
bool IsLeadByte(unsigned char c);

// Equal names, compared without regard to letter case.
bool SameFileName(const std::string& a, const std::string& b);

// When `name` contains "RESOURCE://" (in any letter case, at a character
// boundary), stores what follows it in `resource` and answers true.
bool ResourceName(const std::string& name, std::string& resource);

// `name` with its extension (the last "." of its last path element, if
// any) replaced by `extension`.
std::string ChangeFileExt(const std::string& name, const std::string& extension);

// The name under which a new content of the file `name` is written before
// it takes the file's place: "~" and the file's own name (extension
// included) and ".tmp", in the same folder.
std::string TemporaryFileName(const std::string& name);

// The longest start of `text` of at most maxBytes bytes that ends on a
// character boundary.
std::string TruncateText(const std::string& text, size_t maxBytes);

// Copies `text` into `buffer`: at most maxLen bytes, never half a
// character, then a terminating zero (so the buffer holds maxLen + 1).
void CopyText(const std::string& text, char* buffer, int maxLen);

}  // namespace ambrel
