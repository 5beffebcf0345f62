// A small audio CD made with sox: three tracks of tones, 2, 3 and 4 seconds,
// whose sectors tell where they come from. Natively built tests use it with
// libcdio's cd-info and cd-read as oracles.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host_tools.h"

namespace discfixture {

struct Disc {
  std::string Folder;
  std::string Cue;              // three audio tracks in one BIN
  std::vector<uint8_t> Bin;     // its sectors, 2352 bytes each
};

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Track 3 has an INDEX 00 a few frames before its INDEX 01, as rippers write.
inline Disc MakeThreeTrackDisc(const std::string& folder) {
  Disc d;
  d.Folder = folder;
  std::string cmd;
  for (int i = 1; i <= 3; ++i)
    cmd += "sox -n -r 44100 -c 2 -b 16 -e signed -L -t raw " + folder + "/t" + std::to_string(i) + ".raw synth " +
           std::to_string(i + 1) + " sine " + std::to_string(300 * i) + " sine " + std::to_string(310 * i) +
           " vol 0.5 && ";
  cmd += "cat " + folder + "/t1.raw " + folder + "/t2.raw " + folder + "/t3.raw > " + folder + "/disc.bin";
  hosttools::Shell(cmd);
  d.Cue = folder + "/disc.cue";
  WriteText(d.Cue,
            "REM made by the tests\r\n"
            "FILE \"disc.bin\" BINARY\r\n"
            "  TRACK 01 AUDIO\r\n    TITLE \"First\"\r\n    INDEX 01 00:00:00\r\n"
            "  TRACK 02 AUDIO\r\n    INDEX 01 00:02:00\r\n"
            "  TRACK 03 AUDIO\r\n    INDEX 00 00:04:70\r\n    INDEX 01 00:05:00\r\n");
  d.Bin = ReadAll(folder + "/disc.bin");
  return d;
}

}  // namespace discfixture
