// What the fuzz targets over files share: a folder of the process's own
// (removed when it ends), and whole files written and read back.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fuzzfiles {

// "brindle-fuzz-<pid>" in memory (/dev/shm) where the machine has it, else
// in /tmp: the programs flush what they save, and a flush to a busy disk
// would make every run wait for it. Made on first use, removed at exit (after
// a crash, by whoever ran the target: scripts/native-run, scripts/fuzz).
inline const std::string& Folder() {
  // Kept in a plain array as well: the string is destroyed before the exit
  // handler that removes the folder runs.
  static char removeAtExit[256];
  static const std::string folder = [] {
    const std::string dir = std::string(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") +
                            "/brindle-fuzz-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::snprintf(removeAtExit, sizeof removeAtExit, "%s", dir.c_str());
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removeAtExit, ignored);
    });
    return dir;
  }();
  return folder;
}

inline std::string PathOf(const char* name) { return Folder() + "/" + name; }

inline bool WriteAll(const std::string& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

inline bool WriteAll(const std::string& path, const std::string& bytes) {
  return WriteAll(path, bytes.data(), bytes.size());
}

// The whole file; "" when it cannot be read (see Exists).
inline std::string ReadAll(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    while (size_t n = std::fread(buf, 1, sizeof buf, f)) bytes.append(buf, n);
    std::fclose(f);
  }
  return bytes;
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

inline void Remove(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// A path of ASCII characters as the wide path the portable code takes.
inline std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

}  // namespace fuzzfiles
