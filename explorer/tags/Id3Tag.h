// ID3v1 tags: the last 128 bytes of an MP3 file. "TAG" (in any case), title
// 30, artist 30, album 30, year 4, comment 28, two bytes carried through
// unchanged (in ID3v1.1 a zero byte and the track number), genre 1 (255 for
// none). Text is in the ANSI code page, code page 932 here: fields are cut
// only between whole characters and padded with blanks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace dovrel {

// One tag in memory; the texts are the tag's ANSI bytes.
struct TTAGInfo {
  std::string Title, Artist, Album, Year, Comment;
  uint16_t Extra = 0;   // tag bytes 125 (low) and 126 (high)
  uint8_t Genre = 255;
};

// One file for the tag editor.
struct TFileInfo {
  std::wstring FileName;
  TTAGInfo Tag;
};

constexpr int kGenreCount = 148;
extern const char* const GenreNames[kGenreCount];

// The widths of the text fields.
constexpr size_t kTitleBytes = 30, kArtistBytes = 30, kAlbumBytes = 30, kYearBytes = 4, kCommentBytes = 28;

using Id3Block = std::array<uint8_t, 128>;

// True when the block is a tag; the fields are then filled. Each text is its
// bytes up to the first zero byte, without leading and trailing blanks and
// control characters.
bool ParseId3Block(const Id3Block& block, TTAGInfo& tag);
// The 128 bytes of a tag.
Id3Block BuildId3Block(const TTAGInfo& tag);
// True for a lead byte of a double-byte character of code page 932.
bool IsCp932LeadByte(uint8_t byte);
// The longest head of `text` of at most `width` bytes that ends on a whole
// character of code page 932.
size_t Cp932FitLength(const std::string& text, size_t width);

// The file routines never raise: every failure answers false and leaves the
// file as it was. A file shorter than 128 bytes has no tag and gets none.
bool ReadId3Tag(const std::wstring& fileName, TTAGInfo& tag);
// Writes over the file's tag, or appends one when it has none.
bool WriteId3Tag(const std::wstring& fileName, const TTAGInfo& tag);
// Cuts the tag off the file; on success the record is cleared.
bool RemoveId3Tag(const std::wstring& fileName, TTAGInfo& tag);

}  // namespace dovrel
