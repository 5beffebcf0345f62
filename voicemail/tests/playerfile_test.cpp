// The self-playing voice file: its layout written and read back, damaged
// files refused, the player's size, the outgoing names, and saves that fail
// (read-only target, missing player, full disk) leaving the old file whole.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "PlayerFile.h"
#include "voicecodec.h"  // the block mask

namespace pellori {
namespace {

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

void SetReadOnly(const fs::path& p, bool readOnly) {
#ifdef _WIN32
  SetFileAttributesW(p.c_str(), readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
#else
  fs::permissions(p, readOnly ? fs::perms::owner_read : fs::perms::owner_read | fs::perms::owner_write);
#endif
}

// k stored blocks whose unscrambled first bytes carry the mode's tag.
std::string VoiceBlocks(uint8_t mode, int k) {
  std::string s;
  for (int i = 0; i < k; ++i) {
    std::string plain(VOICE_BLOCK_BYTES, static_cast<char>(i + 1));
    plain.replace(0, 8, std::string(8, '\0'));
    if (mode == ModeHQ) plain[0] = 0x10;
    if (mode == ModeSHQ) plain[0] = 0x20;
    for (char& c : plain) c = static_cast<char>(c ^ VOICE_BLOCK_MASK);
    s += plain;
  }
  return s;
}

class PlayerFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of this process's own: the full-disk run of this program may
    // run beside the whole one.
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    dir = fs::temp_directory_path() / ("pellori-playerfile-test-" + std::to_string(pid));
    fs::remove_all(dir);
    fs::create_directories(dir);
    player = dir / "tessio.exe";
    std::string program(kPlayerBytes, '\0');
    for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<char>(i * 7 + 3);
    Write(player, program);
  }
  void TearDown() override {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) fs::permissions(e.path(), fs::perms::owner_all, ec);
#ifdef _WIN32
    for (const auto& e : fs::directory_iterator(dir, ec)) SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
    fs::remove_all(dir, ec);
  }
  // Nothing but the named files in the folder: no temporary file left.
  void ExpectOnly(std::initializer_list<const char*> names) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
      ++n;
      bool known = false;
      for (const char* name : names) known = known || e.path().filename() == name;
      EXPECT_TRUE(known) << e.path().filename().string();
    }
    EXPECT_EQ(n, names.size());
  }
  fs::path dir, player;
};

TEST_F(PlayerFile, LayoutWrittenAndReadBack) {
  struct Case {
    uint8_t mode;
    int blocks;
    EffectSettings stored;
    uint8_t index, slider;  // the header's bytes
  } cases[] = {
      {ModeSP, 0, {0, 80}, 0, 80},
      {ModeHQ, 1, {5, 0}, 5, 0},
      {ModeSHQ, 3, {16, 127}, 16, 127},
      {ModeHQ, 2, {40, 300}, 16, 127},  // out of range: limited on writing
      {ModeSP, 2, {-3, -1}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << ", " << c.blocks << " blocks");
    const std::string blocks = VoiceBlocks(c.mode, c.blocks);
    Write(dir / "data.dvf", blocks);
    const fs::path exe = dir / "memo.exe";
    ASSERT_TRUE(BuildPlayerExe(player, dir / "data.dvf", exe, MakePlayerHeader(c.mode, c.stored)));
    const std::string bytes = Read(exe);
    ASSERT_EQ(bytes.size(), 98316u + 512u * c.blocks);
    EXPECT_EQ(bytes.substr(0, kPlayerBytes), Read(player));
    EXPECT_EQ(bytes.substr(98304, 8), std::string("VELTODF\0", 8));
    EXPECT_EQ(uint8_t(bytes[98312]), c.mode);
    EXPECT_EQ(uint8_t(bytes[98313]), 30);
    EXPECT_EQ(uint8_t(bytes[98314]), c.index);
    EXPECT_EQ(uint8_t(bytes[98315]), c.slider);
    EXPECT_EQ(bytes.substr(98316), blocks);

    uint8_t mode = 99;
    ASSERT_TRUE(ProbeVoiceFile(exe, true, mode));
    EXPECT_EQ(mode, c.mode);
    EffectSettings effect;
    ASSERT_TRUE(LoadVoiceFile(exe, dir / "work.tmp", true, effect));
    EXPECT_EQ(Read(dir / "work.tmp"), blocks);
    EXPECT_EQ(effect.index, c.index);
    EXPECT_EQ(effect.slider, c.slider);
  }
}

TEST_F(PlayerFile, DamagedSelfPlayingFilesAreRefused) {
  const std::string program = Read(player);
  auto header = [](const char* magic, uint8_t mode, uint8_t index, uint8_t slider) {
    return std::string(magic, 8) + char(mode) + char(30) + char(index) + char(slider);
  };
  struct Case {
    const char* name;
    std::string bytes;
    bool accepted;
  } cases[] = {
      {"short.exe", program.substr(0, 5000), false},
      {"player-only.exe", program, false},
      {"cut-header.exe", program + std::string("VELTODF\0\1", 9), false},
      {"lower-magic.exe", program + header("veltodf", 1, 0, 0), false},
      {"mode3.exe", program + header("VELTODF", 3, 0, 0), false},
      {"mode7.exe", program + header("VELTODF", 7, 0, 0), false},
      {"no-zero.exe", program + header("VELTODFX", 2, 0, 0), true},  // the eighth byte is not compared
      {"empty-data.exe", program + header("VELTODF", 0, 0, 0), true},
  };
  for (const Case& c : cases) {
    Write(dir / c.name, c.bytes);
    uint8_t mode = 99;
    EXPECT_EQ(ProbeVoiceFile(dir / c.name, true, mode), c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(mode, 99) << c.name;
    }
  }
  // Stored effect settings beyond the dialog's ranges open at their ends.
  Write(dir / "wild.exe", program + header("VELTODF", 1, 200, 255) + VoiceBlocks(ModeHQ, 1));
  EffectSettings effect;
  ASSERT_TRUE(LoadVoiceFile(dir / "wild.exe", dir / "work.tmp", true, effect));
  EXPECT_EQ(effect.index, 16);
  EXPECT_EQ(effect.slider, 127);
  EXPECT_EQ(Read(dir / "work.tmp"), VoiceBlocks(ModeHQ, 1));
  // A missing source: an empty working file and the default effect.
  effect = {9, 9};
  EXPECT_TRUE(LoadVoiceFile(dir / "gone.exe", dir / "work.tmp", true, effect));
  EXPECT_EQ(effect.index, 0);
  EXPECT_EQ(effect.slider, 80);
  EXPECT_EQ(Read(dir / "work.tmp"), "");
}

TEST_F(PlayerFile, PlayerOfAnyOtherSizeCountsAsMissing) {
  EXPECT_TRUE(PlayerFileUsable(player));
  EXPECT_FALSE(PlayerFileUsable(dir / "none.exe"));
  for (size_t size : {size_t{0}, size_t{98303}, size_t{98305}, size_t{200000}}) {
    Write(dir / "odd.exe", std::string(size, 'M'));
    EXPECT_FALSE(PlayerFileUsable(dir / "odd.exe")) << size;
  }
}

TEST_F(PlayerFile, FailedSavesKeepTheOldFile) {
  const std::string old = "the old recording";
  Write(dir / "data.dvf", VoiceBlocks(ModeSP, 4));
  // A player that vanished: the old self-playing file stays.
  Write(dir / "memo.exe", old);
  EXPECT_FALSE(BuildPlayerExe(dir / "gone.exe", dir / "data.dvf", dir / "memo.exe", MakePlayerHeader(0, {})));
  EXPECT_EQ(Read(dir / "memo.exe"), old);
  // A folder that does not exist.
  EXPECT_FALSE(SaveVoiceCopy(dir / "data.dvf", dir / "nowhere" / "memo.dvf", 4 * 512));
  ExpectOnly({"tessio.exe", "data.dvf", "memo.exe"});
  // Data that vanished: no self-playing file without its blocks.
  EXPECT_FALSE(BuildPlayerExe(player, dir / "gone.dvf", dir / "memo.exe", MakePlayerHeader(0, {})));
  EXPECT_EQ(Read(dir / "memo.exe"), old);
  // A read-only target is neither openable nor replaced.
  Write(dir / "memo.dvf", old);
  SetReadOnly(dir / "memo.dvf", true);
  EXPECT_FALSE(IsFileOpenable(dir / "memo.dvf"));
  EXPECT_FALSE(SaveVoiceCopy(dir / "data.dvf", dir / "memo.dvf", 4 * 512));
  EXPECT_FALSE(BuildPlayerExe(player, dir / "data.dvf", dir / "memo.dvf", MakePlayerHeader(0, {})));
  EXPECT_EQ(Read(dir / "memo.dvf"), old);
  ExpectOnly({"tessio.exe", "data.dvf", "memo.exe", "memo.dvf"});
  // A read-only player and data still serve as sources.
  for (const char* name : {"tessio.exe", "data.dvf"}) SetReadOnly(dir / name, true);
  EXPECT_TRUE(BuildPlayerExe(player, dir / "data.dvf", dir / "memo.exe", MakePlayerHeader(0, {})));
  EXPECT_EQ(Read(dir / "memo.exe").size(), 98316u + 4 * 512u);
}

// A save takes the working file only when it holds exactly what the
// recording holds: a missing, emptied or cut working file (a copy into it
// that failed, a folder that could not be written) never replaces the
// user's file with less.
TEST_F(PlayerFile, SavesTakeTheWholeRecordingOrNothing) {
  const std::string old = "the user's recording";
  const std::string four = VoiceBlocks(ModeHQ, 4);
  struct Case {
    const char* what;
    bool exists;       // false: no working file
    std::string work;  // what it holds
    int64_t holds;     // what the document holds
    bool saved;
  } cases[] = {
      {"whole", true, four, 4 * 512, true},
      {"a new document without a working file", false, "", 0, true},
      {"missing", false, "", 4 * 512, false},
      {"emptied", true, "", 4 * 512, false},
      {"one block short", true, four.substr(512), 4 * 512, false},
      {"half a block short", true, four.substr(0, 3 * 512 + 256), 4 * 512, false},
      {"longer", true, four + four.substr(0, 512), 4 * 512, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove(dir / "vdata1.tmp", ec);
    if (c.exists) Write(dir / "vdata1.tmp", c.work);
    Write(dir / "memo.dvf", old);
    EXPECT_EQ(SaveVoiceCopy(dir / "vdata1.tmp", dir / "memo.dvf", c.holds), c.saved);
    EXPECT_EQ(Read(dir / "memo.dvf"), c.saved ? c.work : old);
    if (c.exists) {
      ExpectOnly({"tessio.exe", "vdata1.tmp", "memo.dvf"});
    } else {
      ExpectOnly({"tessio.exe", "memo.dvf"});
    }
  }
}

// A save that was killed left its temporary file beside the target: the
// next save of that target removes it. Only the target's own "~name.tmp"
// goes; what cannot be removed stays, and the save writes through the next
// free name instead.
TEST_F(PlayerFile, ASaveRemovesTheLeftoverOfItsTargetsOwnTemporary) {
  const std::string data = VoiceBlocks(ModeSP, 3);
  Write(dir / "data.dvf", data);
  const std::string cut = std::string(100000, '\x5a');  // a copy the kill cut short
  const std::string others[] = {"~memo.dvf.1.tmp", "~other.dvf.tmp", "memo.dvf.tmp", "~memo.exe.1.tmp"};
  for (const std::string& other : others) Write(dir / other, "keep");
  Write(dir / "~memo.dvf.tmp", cut);
  Write(dir / "~memo.exe.tmp", cut);
  ASSERT_TRUE(SaveVoiceCopy(dir / "data.dvf", dir / "memo.dvf", 3 * 512));
  EXPECT_EQ(Read(dir / "memo.dvf"), data);
  EXPECT_FALSE(fs::exists(dir / "~memo.dvf.tmp"));
  EXPECT_EQ(Read(dir / "~memo.exe.tmp"), cut) << "another target's temporary";
  ASSERT_TRUE(BuildPlayerExe(player, dir / "data.dvf", dir / "memo.exe", MakePlayerHeader(0, {})));
  EXPECT_EQ(Read(dir / "memo.exe").size(), 98316u + data.size());
  EXPECT_FALSE(fs::exists(dir / "~memo.exe.tmp"));
  for (const std::string& other : others) EXPECT_EQ(Read(dir / other), "keep") << other;
  for (const std::string& other : others) fs::remove(dir / other);
  ExpectOnly({"tessio.exe", "data.dvf", "memo.dvf", "memo.exe"});

  // A leftover that cannot go: a folder of that name, and (on Windows) a
  // file another program holds. The save goes through "~memo.dvf.1.tmp",
  // which goes too; the leftover stays as it is.
  fs::create_directory(dir / "~memo.dvf.tmp");
  Write(dir / "memo.dvf", "old");
  ASSERT_TRUE(SaveVoiceCopy(dir / "data.dvf", dir / "memo.dvf", 3 * 512));
  EXPECT_EQ(Read(dir / "memo.dvf"), data);
  EXPECT_TRUE(fs::is_directory(dir / "~memo.dvf.tmp"));
  fs::remove(dir / "~memo.dvf.tmp");
#ifdef _WIN32
  Write(dir / "~memo.dvf.tmp", cut);
  HANDLE held = CreateFileW((dir / "~memo.dvf.tmp").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Write(dir / "memo.dvf", "old");
  EXPECT_TRUE(SaveVoiceCopy(dir / "data.dvf", dir / "memo.dvf", 3 * 512));
  CloseHandle(held);
  EXPECT_EQ(Read(dir / "memo.dvf"), data);
  EXPECT_EQ(Read(dir / "~memo.dvf.tmp"), cut);
  fs::remove(dir / "~memo.dvf.tmp");
#endif
  ExpectOnly({"tessio.exe", "data.dvf", "memo.dvf", "memo.exe"});
}

// Run inside a small size-limited folder (PELLORI_SMALL_DISK, by the
// small-disk check of the build); skipped elsewhere.
TEST_F(PlayerFile, FullDiskKeepsTheOldFile) {
  const char* small = std::getenv("PELLORI_SMALL_DISK");
  if (!small) GTEST_SKIP() << "no small disk";
  const fs::path disk = small;
  const std::string old = VoiceBlocks(ModeHQ, 2);
  Write(disk / "memo.dvf", old);
  Write(dir / "big.dvf", VoiceBlocks(ModeHQ, 400));  // 200 KB: more than the disk holds
  EXPECT_FALSE(SaveVoiceCopy(dir / "big.dvf", disk / "memo.dvf", 400 * 512));
  EXPECT_FALSE(BuildPlayerExe(player, dir / "big.dvf", disk / "memo.exe", MakePlayerHeader(1, {})));
  EXPECT_EQ(Read(disk / "memo.dvf"), old);
  EXPECT_FALSE(fs::exists(disk / "memo.exe"));
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(disk)) n += e.path().filename() == "memo.dvf" ? 0 : 1;
  EXPECT_EQ(n, 0u) << "a temporary file was left";
}

TEST_F(PlayerFile, OutgoingAndTemporaryNames) {
  EXPECT_EQ(FindOutgoingName(dir, L".dvf"), dir / "Voice.dvf");
  Write(dir / "Voice.dvf", "x");
  EXPECT_EQ(FindOutgoingName(dir, L".dvf"), dir / "Voice.dvf");  // openable: reused
  EXPECT_EQ(FindOutgoingName(dir, L".exe"), dir / "Voice.exe");
  EXPECT_EQ(ChooseTempName(dir), dir / "temp1.tmp");
  Write(dir / "temp1.tmp", "");
  Write(dir / "temp2.tmp", "");
  EXPECT_EQ(ChooseTempName(dir), dir / "temp3.tmp");
#ifdef _WIN32
  // Held by a mail program that shares nothing: the next free number.
  HANDLE held = CreateFileW((dir / "Voice.dvf").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Write(dir / "Voice1.dvf", "y");
  SetReadOnly(dir / "Voice1.dvf", true);
  EXPECT_EQ(FindOutgoingName(dir, L".dvf"), dir / "Voice2.dvf");
  SetReadOnly(dir / "Voice1.dvf", false);
  EXPECT_EQ(FindOutgoingName(dir, L".dvf"), dir / "Voice1.dvf");
  // The held file cannot be replaced either: the save fails, the file stays.
  EXPECT_FALSE(SaveVoiceCopy(dir / "Voice1.dvf", dir / "Voice.dvf", 1));
  CloseHandle(held);
  EXPECT_EQ(Read(dir / "Voice.dvf"), "x");
#endif
}

}  // namespace
}  // namespace pellori
