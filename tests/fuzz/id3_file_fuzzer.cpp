// libFuzzer target over ID3v1 tags on arbitrary files, as the tag editor
// reads, writes and removes them: the file's bytes before the tag never
// change, a written tag reads back as it was built, a removed one leaves
// exactly the sound before it, and a file too short for a tag stays as it
// is.
//
// Input: the file's bytes. The tag written is made of the file's own bytes
// (its first 150 bytes for the texts, its last two for extra and genre), so
// that the texts hold whatever a file may: zero bytes, control characters,
// halves of double-byte characters.
#include <stdlib.h>

#include <string>

#include "fuzz_files.h"
#include "tags/Id3Tag.h"

using namespace dovrel;

namespace {

bool Same(const TTAGInfo& a, const TTAGInfo& b) {
  return a.Title == b.Title && a.Artist == b.Artist && a.Album == b.Album && a.Year == b.Year &&
         a.Comment == b.Comment && a.Extra == b.Extra && a.Genre == b.Genre;
}

std::string Slice(const std::string& s, size_t at, size_t n) { return at < s.size() ? s.substr(at, n) : ""; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string original(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzzfiles::PathOf("song.mp3");
  if (!fuzzfiles::WriteAll(path, original)) return 0;
  const std::wstring file = fuzzfiles::Wide(path);

  // Reading: the tag the last 128 bytes hold, the file untouched.
  TTAGInfo read;
  const bool hadTag = ReadId3Tag(file, read);
  Id3Block last{};
  TTAGInfo parsed;
  const bool tagThere = size >= 128 && (std::copy(original.end() - 128, original.end(), last.begin()),
                                        ParseId3Block(last, parsed));
  if (hadTag != tagThere || (hadTag && !Same(read, parsed))) abort();
  if (fuzzfiles::ReadAll(path) != original) abort();
  const std::string sound = hadTag ? original.substr(0, size - 128) : original;

  // Writing: over the tag, or appended; reads back as the block it builds.
  TTAGInfo tag;
  tag.Title = Slice(original, 0, 40);
  tag.Artist = Slice(original, 40, 30);
  tag.Album = Slice(original, 70, 30);
  tag.Year = Slice(original, 100, 6);
  tag.Comment = Slice(original, 106, 44);
  if (size >= 2) {
    tag.Extra = uint16_t(uint8_t(original[size - 2]) | uint8_t(original[size - 1]) << 8);
    tag.Genre = uint8_t(original[size - 1]);
  }
  const bool written = WriteId3Tag(file, tag);
  const std::string after = fuzzfiles::ReadAll(path);
  if (size < 128 && !hadTag) {
    // Too short for a tag: none is written, the file stays.
    if (written || after != original) abort();
    return 0;
  }
  if (!written) abort();
  if (after.size() != sound.size() + 128 || after.compare(0, sound.size(), sound) != 0) abort();
  TTAGInfo back, built;
  if (!ReadId3Tag(file, back) || !ParseId3Block(BuildId3Block(tag), built) || !Same(back, built)) abort();
  for (const std::string* text : {&back.Title, &back.Artist, &back.Album}) {
    if (text->size() > kTitleBytes) abort();
  }
  if (back.Year.size() > kYearBytes || back.Comment.size() > kCommentBytes) abort();

  // Removing: the sound alone is left, and the record is cleared.
  if (!RemoveId3Tag(file, back)) abort();
  if (fuzzfiles::ReadAll(path) != sound || !back.Title.empty()) abort();
  return 0;
}
