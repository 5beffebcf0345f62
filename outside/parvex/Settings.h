// How the simulated player is set up: a folder on the PC and a few knobs,
// read afresh at every call so that a test (or a user) can change them
// while a program runs.
//
// Environment variables win over the settings file "parvex.ini" in the
// player folder (section [Player]):
//
//   BRINDLE_PLAYER_DIR                    the player folder (a Windows path, or a
//                                         Unix path under wine); default: the
//                                         folder "Player" beside Parvex.dll
//   BRINDLE_PLAYER_CAPACITY      Capacity     flash size in bytes, K/M/G allowed (256M)
//   BRINDLE_PLAYER_DELAY_MS      DelayMs      pause after each percent of a transfer
//                                             or scan (0)
//   BRINDLE_PLAYER_BAD_CLUSTERS  BadClusters  bad clusters the format's scan finds (0)
//   BRINDLE_PLAYER_UNPLUGGED     Unplugged    1: the player stops answering (0)
//   BRINDLE_PLAYER_FAIL          Fail         calls that fail, comma-separated:
//                                             version, refresh, delete, download,
//                                             upload, format
#ifndef BRINDLE_PARVEX_SETTINGS_H
#define BRINDLE_PARVEX_SETTINGS_H

#include <windows.h>

#include <cstdint>
#include <string>

namespace parvex {

enum class Call { Version, Refresh, Delete, Download, Upload, Format };

struct Settings {
  std::wstring playerDir;
  uint64_t capacity = 256ull << 20;
  unsigned delayMs = 0;
  unsigned badClusters = 0;
  bool unplugged = false;
  unsigned failing = 0;  // one bit per Call

  bool Fails(Call call) const { return (failing >> unsigned(call)) & 1u; }
  // The player answers this call.
  bool Answers(Call call) const { return !unplugged && !Fails(call); }
};

Settings ReadSettings();

// Parses "1234", "64K", "256M", "1G"; false on anything else.
bool ParseSize(const std::wstring& text, uint64_t* bytes);
// Parses "upload, format" into Call bits; unknown words are ignored.
unsigned ParseCalls(const std::wstring& text);

}  // namespace parvex

#endif  // BRINDLE_PARVEX_SETTINGS_H
