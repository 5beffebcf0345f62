// Helpers of native tests that use the host's own tools (sox, soxi,
// espeak-ng) as sources of input and as oracles.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hosttools {

// A folder of its own for this test process, made on first use.
inline std::string TempFolder(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  const char* made = mkdtemp(&pattern[0]);
  return made ? std::string(made) : std::string("/tmp");
}

// Runs a shell command; answers its standard output without trailing
// newlines and spaces.
inline std::string Shell(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Runs a shell command; answers its standard output byte for byte (sox
// writing raw samples, for one).
inline std::vector<uint8_t> ShellBytes(const std::string& cmd) {
  std::vector<uint8_t> out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    uint8_t buf[65536];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.insert(out.end(), buf, buf + n);
    pclose(p);
  }
  return out;
}

}  // namespace hosttools
