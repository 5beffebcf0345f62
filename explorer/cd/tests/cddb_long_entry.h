// A very long "cddb read" reply, as some database entries are: about
// 250 KiB with 17,801 TTITLE lines. Used by the parser's tests (results)
// and its benchmark (time).
#pragma once

#include <string>

namespace cddbtest {

enum class LongEntryShape {
  OneLinePerTrack,    // TTITLE0 .. TTITLE17800, one line each
  ManyLinesPerTrack,  // 99 tracks whose titles run over many lines of one key
};

constexpr int kLongEntryTitleLines = 17801;

// The text of title line i: one letter.
inline std::string LongEntryLine(int i) { return std::string(1, char('a' + i % 26)); }

inline std::string LongEntry(LongEntryShape shape) {
  std::string e = "210 misc 8a0b1c03 CD database entry follows (until terminating `.')\r\n"
                  "# xmcd\r\n#\r\n# Revision: 4\r\nDISCID=8a0b1c03\r\nDTITLE=Some Artist / A Long Box\r\n";
  for (int i = 0; i < kLongEntryTitleLines; ++i) {
    if (shape == LongEntryShape::OneLinePerTrack) {
      e += "TTITLE" + std::to_string(i) + "=" + LongEntryLine(i) + "\r\n";
    } else {
      // Track t's title runs over about 180 lines in a row.
      const int track = i * 99 / kLongEntryTitleLines;
      e += "TTITLE" + std::to_string(track) + "=" + LongEntryLine(i) + "\r\n";
    }
  }
  e += "EXTD=\r\n";
  const int tracks = shape == LongEntryShape::OneLinePerTrack ? kLongEntryTitleLines : 99;
  for (int i = 0; i < tracks; i += 1000) e += "EXTT" + std::to_string(i) + "=\r\n";
  e += "PLAYORDER=\r\n.\r\n";
  return e;
}

}  // namespace cddbtest
