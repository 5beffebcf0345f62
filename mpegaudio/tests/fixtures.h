// Where the tests find the encoded fixtures (made in the build folder by
// make_fixtures.sh) and where they may write files of their own.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace mpegtest {

inline std::string BinaryDir() {
  const char* dir = std::getenv("BRINDLE_BINARY_DIR");
  return dir != nullptr ? dir : ".";
}

inline std::string Fixture(const std::string& name) {
  return BinaryDir() + "/fixtures/mpegaudio/" + name;
}

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Audio packets per fixture as ffprobe counted them (lame's Info frame,
// which starts every lame file, is not a packet).
inline std::map<std::string, int> PacketCounts() {
  std::map<std::string, int> counts;
  std::ifstream in(Fixture("counts.txt"));
  std::string name;
  int n;
  while (in >> name >> n) counts[name] = n;
  return counts;
}

}  // namespace mpegtest
