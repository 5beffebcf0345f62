// Probing and loading voice files: the mode of the first block decides, an
// empty file is an empty HQ recording, anything shorter than a block or not
// a voice block is refused.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "VoiceFiles.h"
#include "voicecodec.h"  // the block mask

namespace pellori {
namespace {

// A stored block whose unscrambled head is `head` followed by zeros.
std::string Block(std::initializer_list<uint8_t> head) {
  std::string plain(VOICE_BLOCK_BYTES, '\0');
  size_t i = 0;
  for (uint8_t b : head) plain[i++] = static_cast<char>(b);
  for (char& c : plain) c = static_cast<char>(c ^ VOICE_BLOCK_MASK);
  return plain;
}

TEST(VoiceFiles, ProbeByTheFirstBlock) {
  const fs::path dir = fs::temp_directory_path() / "pellori-voicefiles-test";
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Names outside the ANSI code page (932 under wine) go to the codec front
  // by their short paths: "cafe.dvf", the nearest spelling of "café.dvf",
  // is a broken file beside it.
  struct Case {
    const char* name;  // UTF-8
    std::string bytes;
    bool accepted;
    uint8_t mode;
  } cases[] = {
      {"sp.dvf", Block({}) + Block({}), true, ModeSP},
      {"hq.dvf", Block({0x10, 0x00}), true, ModeHQ},
      {"shq.dvf", Block({0x20, 0, 0, 0, 0, 0, 0, 0}), true, ModeSHQ},
      {"empty.exe", "", true, ModeHQ},                                   // any extension: a plain voice file
      {"broken-shq.dvf", Block({0x20, 0, 0x01}), false, 0},              // its 8-byte tag is broken
      {"short.dvf", std::string(100, '\x5A'), false, 0},                 // less than one block
      {"cafe.dvf", Block({0x20, 0, 0x01}), false, 0},
      {"caf\xC3\xA9.dvf", Block({0x10, 0x00}), true, ModeHQ},            // café.dvf
      {"\xEB\xA9\x94\xEB\xAA\xA8.dvf", Block({0x20, 0, 0, 0, 0, 0, 0, 0}), true, ModeSHQ},  // 메모.dvf
  };
  for (const Case& c : cases) {
    const fs::path p = dir / fs::u8path(c.name);
    std::ofstream(p, std::ios::binary) << c.bytes;
    uint8_t mode = 99;
    EXPECT_EQ(ProbeVoiceFile(p, mode), c.accepted) << c.name;
    if (c.accepted) {
      EXPECT_EQ(mode, c.mode) << c.name;
    } else {
      EXPECT_EQ(mode, 99) << c.name << ": a refused file leaves the mode alone";
    }
  }
  uint8_t mode = 7;
  EXPECT_FALSE(ProbeVoiceFile(dir / "missing.dvf", mode));
  EXPECT_EQ(mode, 7);

  // Loading copies the blocks whole into the working file.
  const fs::path work = dir / "vdata1.tmp";
  ASSERT_TRUE(LoadVoiceFile(dir / "sp.dvf", work));
  std::ifstream in(work, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), Block({}) + Block({}));
  in.close();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pellori
