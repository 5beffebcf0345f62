// The device listing fuzzer's entry, run over hand-made hostile listings and
// a fixed batch of random ones: the checks inside it (names fit, listings
// end, no crash) then hold in every build, not only in the fuzz build.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include <Parvex.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// One listing as the fuzzer's fake transport reads it from its input.
void AppendListing(std::vector<uint8_t>& in, int32_t count, const std::vector<FileEntry>& entries) {
  in.push_back(uint8_t(entries.size()));
  const uint32_t units[2] = {256000, 128000};
  const uint8_t* c = reinterpret_cast<const uint8_t*>(&count);
  in.insert(in.end(), c, c + 4);
  const uint8_t* u = reinterpret_cast<const uint8_t*>(units);
  in.insert(in.end(), u, u + 8);
  for (const FileEntry& e : entries) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&e);
    in.insert(in.end(), b, b + sizeof e);
  }
}

FileEntry Named(const char* longName, const char* shortName, uint32_t size, bool longValid = true) {
  FileEntry e = {};
  std::strncpy(e.LongName, longName, sizeof e.LongName - 1);
  std::memset(e.RawShortName, ' ', sizeof e.RawShortName);
  std::memcpy(e.RawShortName, shortName, std::min(std::strlen(shortName), sizeof e.RawShortName));
  std::strncpy(e.ShortName, shortName, sizeof e.ShortName - 1);
  e.Size = size;
  e.LongNameValid = longValid ? 1 : 0;
  return e;
}

std::vector<FileEntry> Root() {
  std::vector<FileEntry> root;
  for (const char* f : {"A", "B", "C", "D", "MUSIC", "DATA"}) root.push_back(Named(f, f, 0, false));
  return root;
}

TEST(DeviceListingFuzzer, HostileListingsAreReadSafely) {
  FileEntry unterminated;
  std::memset(&unterminated, 'A', sizeof unterminated);
  FileEntry emptyLong = Named("", "EMPTY.MP3", 5);
  const std::vector<std::vector<FileEntry>> folders = {
      {Named(".", ".", 0, false), Named("..", "..", 0, false), Named("huge.mp3", "HUGE.MP3", 0xFFFFFFFFu),
       Named("after.mp3", "AFTER.MP3", 10)},
      {unterminated, unterminated},
      {emptyLong, Named("", "", 0xFFFFFFFFu, false), Named("last.mp3", "LAST.MP3", 1)},
      {Named(".", ".", 0, false), Named(".x", ".X", 1, false), Named(".y", ".Y", 1, false), Named("z", "Z", 1)},
  };
  const int32_t counts[] = {-5, 0, 3, 100000, 514, 515};
  for (size_t f = 0; f < folders.size(); ++f) {
    for (int32_t count : counts) {
      std::vector<uint8_t> in = {0};
      AppendListing(in, 6, Root());
      for (int folder = 0; folder < 6; ++folder) AppendListing(in, count, folders[f]);
      EXPECT_EQ(LLVMFuzzerTestOneInput(in.data(), in.size()), 0);
    }
  }
}

TEST(DeviceListingFuzzer, ABatchOfRandomInputs) {
  std::mt19937 random(20261214);
  for (int run = 0; run < 300; ++run) {
    std::vector<uint8_t> in(random() % 6000);
    for (uint8_t& b : in) b = uint8_t(random());
    if (!in.empty()) in[0] &= 0x3c;  // mostly a player that answers
    EXPECT_EQ(LLVMFuzzerTestOneInput(in.data(), in.size()), 0);
  }
}

}  // namespace
