// Cue sheets of any shape: parsed against a small BIN file beside them,
// then every sector of what was accepted read back.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "CueImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    const std::string dir = "/tmp/cue-fuzz/";
    std::system(("mkdir -p " + dir).c_str());
    if (std::FILE* f = std::fopen((dir + "disc.bin").c_str(), "wb")) {
      std::vector<uint8_t> bin(size_t(40) * 2352, 0x11);
      std::fwrite(bin.data(), 1, bin.size(), f);
      std::fclose(f);
    }
    return dir;
  }();
  cdda::CueImage image;
  std::string error;
  if (!image.Parse(std::string(reinterpret_cast<const char*>(data), size), folder, error)) return 0;
  std::vector<uint8_t> buf(size_t(8) * 2352);
  for (int32_t s = 0; s < image.LeadoutSector() && s < 4000; s += 8) {
    const int32_t n = std::min<int32_t>(8, image.LeadoutSector() - s);
    image.ReadAudio(s, n, buf.data());
  }
  return 0;
}
