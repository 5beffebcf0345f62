// Host-side helpers of the native sound tests: a temporary folder of their
// own and the output of a host tool such as sox.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace host_tools {

// A fresh folder under /tmp, made once per process and prefix.
inline std::string TempDir(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  const char* made = mkdtemp(&pattern[0]);
  return made ? std::string(made) : std::string("/tmp");
}

// What `command` writes on its standard output.
inline std::vector<uint8_t> Shell(const std::string& command) {
  std::vector<uint8_t> out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
  pclose(p);
  return out;
}

}  // namespace host_tools
