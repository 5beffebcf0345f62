// ID3v1 tags on small files and on real MP3 files: lame makes the MP3,
// id3v2 writes reference tags and reads back what we wrote, and mpg123 must
// still decode the file afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "file_size_limit.h"
#include "host_tools.h"
#include "tags/Id3Tag.h"

namespace dovrel {
namespace {

using hosttools::Shell;

std::string Folder() {
  static const std::string dir = hosttools::TempFolder("dovrel-id3");
  return dir;
}
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void Put(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// 128 bytes of a tag made field by field.
std::string Block(const char* mark, const std::string& title, char fill, unsigned char b125, unsigned char b126,
                  unsigned char genre) {
  std::string b(128, '\0');
  std::memcpy(&b[0], mark, 3);
  std::string t = title + std::string(30 - title.size(), fill);
  b.replace(3, 30, t);
  b.replace(33, 30, std::string(30, ' '));
  b.replace(63, 30, std::string("Album") + std::string(25, '\0'));
  b.replace(93, 4, "1999");
  b.replace(97, 28, std::string("\t note\r") + std::string(21, ' '));
  b[125] = char(b125), b[126] = char(b126), b[127] = char(genre);
  return b;
}

// A real MP3 file of half a second, made once; each test copies it.
std::string FreshMp3(const std::string& name) {
  static const std::string made = [] {
    const std::string mp3 = Folder() + "/source.mp3";
    EXPECT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 " + Folder() + "/t.wav synth 0.5 sine 440 2>/dev/null && "
                           "lame --quiet -b 128 " + Folder() + "/t.wav " + mp3).c_str()),
              0);
    return mp3;
  }();
  const std::string path = Folder() + "/" + name;
  Put(path, Bytes(made));
  return path;
}

// Samples mpg123 decodes from a file.
size_t DecodedBytes(const std::string& path) {
  return std::stoul("0" + Shell("mpg123 -q -s '" + path + "' 2>/dev/null | wc -c"));
}

TEST(Id3Tag, FieldsReadAsTheEditorShowsThem) {
  const struct {
    const char* name;
    std::string block;
    bool tag;
    std::string title;
    uint16_t extra;
    uint8_t genre;
  } cases[] = {
      {"zero-padded", Block("TAG", "Song", '\0', 0, 7, 147), true, "Song", 0x0700, 147},
      {"blank-padded", Block("TAG", "Song", ' ', 1, 2, 0), true, "Song", 0x0201, 0},
      {"leading blanks", Block("TAG", "  Song", ' ', 0, 0, 255), true, "Song", 0, 255},
      {"lower-case mark", Block("tag", "Song", ' ', 0, 0, 148), true, "Song", 0, 148},
      {"mixed-case mark", Block("Tag", "x", ' ', 0, 0, 1), true, "x", 0, 1},
      {"no mark", Block("TAF", "Song", ' ', 0, 0, 1), false, "", 0, 255},
  };
  for (const auto& c : cases) {
    Id3Block block;
    std::memcpy(block.data(), c.block.data(), 128);
    TTAGInfo tag;
    EXPECT_EQ(ParseId3Block(block, tag), c.tag) << c.name;
    if (!c.tag) continue;
    EXPECT_EQ(tag.Title, c.title) << c.name;
    EXPECT_EQ(tag.Artist, "") << c.name;
    EXPECT_EQ(tag.Album, "Album") << c.name;
    EXPECT_EQ(tag.Year, "1999") << c.name;
    EXPECT_EQ(tag.Comment, "note") << c.name;
    EXPECT_EQ(tag.Extra, c.extra) << c.name;
    EXPECT_EQ(tag.Genre, c.genre) << c.name;
  }
}

TEST(Id3Tag, TextIsCutBetweenWholeCharactersAndPaddedWithBlanks) {
  // 表 is 0x95 0x5C in code page 932: its trail byte is a backslash.
  const std::string hyo = "\x95\x5C";
  EXPECT_EQ(Cp932FitLength("abcd", 30), 4u);
  EXPECT_EQ(Cp932FitLength("abcde", 4), 4u);
  EXPECT_EQ(Cp932FitLength("abc" + hyo, 4), 3u);   // never between lead and trail byte
  EXPECT_EQ(Cp932FitLength("ab" + hyo, 4), 4u);
  EXPECT_EQ(Cp932FitLength("\xB1\xB2\xB3\xB4\xB5", 4), 4u);  // half-width kana are one byte each
  EXPECT_EQ(Cp932FitLength("abc\x95", 4), 4u);     // a lone lead byte at the end counts as one

  TTAGInfo tag;
  tag.Title = "Song";
  std::string longTitle;
  for (int i = 0; i < 20; ++i) longTitle += hyo;  // 40 bytes
  tag.Artist = "a" + longTitle;
  tag.Year = "20011";
  tag.Comment = std::string(40, 'c');
  tag.Extra = 0x0700;
  tag.Genre = 255;
  const Id3Block b = BuildId3Block(tag);
  const std::string s(b.begin(), b.end());
  EXPECT_EQ(s.substr(0, 3), "TAG");
  EXPECT_EQ(s.substr(3, 30), "Song" + std::string(26, ' '));
  std::string artist = "a";
  for (int i = 0; i < 14; ++i) artist += hyo;
  EXPECT_EQ(s.substr(33, 30), artist + " ");
  EXPECT_EQ(s.substr(63, 30), std::string(30, ' '));
  EXPECT_EQ(s.substr(93, 4), "2001");
  EXPECT_EQ(s.substr(97, 28), std::string(28, 'c'));
  EXPECT_EQ(s[125], '\0');
  EXPECT_EQ(s[126], '\7');
  EXPECT_EQ(uint8_t(s[127]), 255);
}

TEST(Id3Tag, GenreNames) {
  EXPECT_STREQ(GenreNames[0], "Blues");
  EXPECT_STREQ(GenreNames[79], "Hard Rock");
  EXPECT_STREQ(GenreNames[80], "Folk");
  EXPECT_STREQ(GenreNames[132], "BritPop");
  EXPECT_STREQ(GenreNames[147], "SynthPop");
  // id3v2 names the same genres (the list keeps its own old spellings, such as "Psychadelic").
  for (int g : {8, 31, 60, 85, 100, 127, 141}) {
    std::string name = GenreNames[g];
    const std::string listed = Shell("id3v2 -L | grep -E '^ *" + std::to_string(g) + ": ' | sed 's/^ *[0-9]*: //'");
    EXPECT_EQ(listed, name) << g;
  }
}

TEST(Id3Tag, ShortAndMissingFilesHaveNoTagAndGetNone) {
  for (size_t size : {0, 127}) {
    const std::string path = Folder() + "/short" + std::to_string(size);
    Put(path, std::string(size, 'T'));
    TTAGInfo tag;
    tag.Title = "kept";
    EXPECT_FALSE(ReadId3Tag(Wide(path), tag)) << size;
    EXPECT_EQ(tag.Title, "kept");
    EXPECT_FALSE(WriteId3Tag(Wide(path), tag)) << size;
    EXPECT_FALSE(RemoveId3Tag(Wide(path), tag)) << size;
    EXPECT_EQ(Bytes(path), std::string(size, 'T')) << size;
  }
  TTAGInfo tag;
  EXPECT_FALSE(ReadId3Tag(Wide(Folder() + "/none.mp3"), tag));
  EXPECT_FALSE(WriteId3Tag(Wide(Folder() + "/none.mp3"), tag));
  EXPECT_FALSE(RemoveId3Tag(Wide(Folder() + "/none.mp3"), tag));
  EXPECT_FALSE(WriteId3Tag(Wide(Folder()), tag));  // a folder

  // 128 bytes that are a whole tag: read, rewritten in place, removed to nothing.
  const std::string only = Folder() + "/only-tag";
  Put(only, Block("tag", "Song", '\0', 0, 3, 12));
  ASSERT_TRUE(ReadId3Tag(Wide(only), tag));
  EXPECT_EQ(tag.Title, "Song");
  EXPECT_TRUE(WriteId3Tag(Wide(only), tag));
  EXPECT_EQ(Bytes(only).size(), 128u);
  EXPECT_EQ(Bytes(only).substr(0, 3), "TAG");
  EXPECT_TRUE(RemoveId3Tag(Wide(only), tag));
  EXPECT_EQ(Bytes(only), "");
  EXPECT_EQ(tag.Title, "");
  // 128 bytes that are no tag get one appended.
  const std::string plain = Folder() + "/plain128";
  Put(plain, std::string(128, 'x'));
  EXPECT_TRUE(WriteId3Tag(Wide(plain), tag));
  EXPECT_EQ(Bytes(plain).size(), 256u);
  EXPECT_EQ(Bytes(plain).substr(0, 128), std::string(128, 'x'));
}

// On a disk with no room for a new tag, or room for only part of it, the
// file keeps its old bytes and length and the write says it failed; a tag
// rewritten in place needs no room and is written.
TEST(Id3Tag, ATagThatDoesNotFitLeavesTheFileAsItWas) {
  const std::string path = Folder() + "/full.mp3";
  const std::string music(1000, '\x55'), tagged = music + Block("TAG", "Old", ' ', 0, 0, 12);
  TTAGInfo tag;
  tag.Title = "New title";
  tag.Genre = 17;
  const struct {
    const char* what;
    std::string before;
    uint64_t room;  // the most any file may hold
    bool written;
  } cases[] = {
      {"no room at all", music, music.size(), false},
      {"room for part of the tag", music, music.size() + 60, false},
      {"a tag rewritten in place", tagged, tagged.size(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put(path, c.before);
    bool written;
    {
      hosttools::FileSizeLimit disk(c.room);
      ASSERT_TRUE(disk.Set());
      written = WriteId3Tag(Wide(path), tag);
    }
    EXPECT_EQ(written, c.written);
    const std::string after = Bytes(path);
    if (c.written) {
      TTAGInfo read;
      EXPECT_TRUE(ReadId3Tag(Wide(path), read));
      EXPECT_EQ(read.Title, "New title");
      EXPECT_EQ(after.substr(0, music.size()), music);
    } else {
      EXPECT_EQ(after, c.before);
    }
  }
}

// A read-only file gets no tag and keeps the one it has, even when the
// program may write it (these tests run as root); it is still read.
TEST(Id3Tag, AReadOnlyFileIsNeitherTaggedNorCut) {
  const std::string path = Folder() + "/readonly.mp3";
  const std::string music(1000, '\x55'), tagged = music + Block("TAG", "Old", ' ', 0, 0, 12);
  TTAGInfo tag;
  tag.Title = "New title";
  for (const std::string& before : {music, tagged}) {
    chmod(path.c_str(), 0644);
    Put(path, before);
    chmod(path.c_str(), 0444);
    EXPECT_FALSE(WriteId3Tag(Wide(path), tag));
    TTAGInfo removed;
    EXPECT_FALSE(RemoveId3Tag(Wide(path), removed));
    EXPECT_EQ(Bytes(path), before);
    TTAGInfo read;
    EXPECT_EQ(ReadId3Tag(Wide(path), read), before == tagged);
    if (before == tagged) {
      EXPECT_EQ(read.Title, "Old");
    }
  }
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST(Id3Tag, RealFilesAgainstId3v2AndMpg123) {
  const std::string path = FreshMp3("real.mp3");
  const std::string audio = Bytes(path);
  const size_t decoded = DecodedBytes(path);
  ASSERT_GT(decoded, 40000u);
  TTAGInfo tag;
  EXPECT_FALSE(ReadId3Tag(Wide(path), tag));

  // id3v2's tag, read by us.
  ASSERT_EQ(std::system(("id3v2 -1 -t 'Song' -a 'Artist X' -A 'Album' -y 2001 -c 'Hello' -T 7 -g 147 '" + path + "'")
                            .c_str()),
            0);
  ASSERT_TRUE(ReadId3Tag(Wide(path), tag));
  EXPECT_EQ(tag.Title, "Song");
  EXPECT_EQ(tag.Artist, "Artist X");
  EXPECT_EQ(tag.Album, "Album");
  EXPECT_EQ(tag.Year, "2001");
  EXPECT_EQ(tag.Comment, "Hello");
  EXPECT_EQ(tag.Extra, 0x0700);  // a zero byte and track 7
  EXPECT_EQ(tag.Genre, 147);

  // Our tag over it, read by id3v2: the track number is carried through.
  tag.Title = "New Title";
  tag.Artist = "Someone";
  tag.Genre = 17;
  ASSERT_TRUE(WriteId3Tag(Wide(path), tag));
  EXPECT_EQ(Bytes(path).size(), audio.size() + 128);
  const std::string listed = Shell("id3v2 -l '" + path + "'");
  EXPECT_NE(listed.find("Title  : New Title"), std::string::npos) << listed;
  EXPECT_NE(listed.find("Artist: Someone"), std::string::npos) << listed;
  EXPECT_NE(listed.find("Genre: Rock (17)"), std::string::npos) << listed;
  EXPECT_NE(listed.find("Track: 7"), std::string::npos) << listed;
  EXPECT_EQ(DecodedBytes(path), decoded);

  // Removed: the file is the audio again, byte for byte, and still decodes.
  ASSERT_TRUE(RemoveId3Tag(Wide(path), tag));
  EXPECT_EQ(tag.Title, "");
  EXPECT_EQ(Bytes(path), audio);
  EXPECT_FALSE(RemoveId3Tag(Wide(path), tag));
  EXPECT_EQ(Bytes(path), audio);
  EXPECT_EQ(DecodedBytes(path), decoded);

  // Appended once, then overwritten: the file grows only once.
  tag.Title = "Once";
  ASSERT_TRUE(WriteId3Tag(Wide(path), tag));
  ASSERT_TRUE(WriteId3Tag(Wide(path), tag));
  EXPECT_EQ(Bytes(path).size(), audio.size() + 128);
  EXPECT_NE(Shell("id3v2 -l '" + path + "'").find("Title  : Once"), std::string::npos);
  EXPECT_EQ(DecodedBytes(path), decoded);
}

}  // namespace
}  // namespace dovrel
