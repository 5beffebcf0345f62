// The disc-database client's portable half: the disc id from a table of
// contents, the reply assembly of the CDDB text protocol, the parsing of
// query replies and entries, and the title cache files. Protocol text is
// bytes in the ANSI code page, as the server sends it; nothing here needs
// Windows, so all of it is tested natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mmtools/mmcdatyp.h"

namespace dovrel::cddb {

constexpr int kFramesPerSecond = 75;

// One entry of a disc's table of contents, in frames (1/75 s). `start` is
// the absolute address including the 2-second lead-in.
struct TocTrack {
  uint32_t start = 0;
  uint32_t length = 0;
  bool audio = true;
};

// The CD reader's table of contents in the client's terms: frames instead
// of packed times, audio or not.
std::vector<TocTrack> TocOf(const TMMCDTrackList& tracks);
// Whether a table holds an audio track (an empty one does not).
bool HasAudioTrack(const std::vector<TocTrack>& toc);

// Sum of the decimal digits of n.
int DigitSum(uint32_t n);

// What the disc id and the query are computed from.
struct DiscKey {
  uint32_t id = 0;
  int trackCount = 0;               // the counted tracks
  bool hasAudio = false;
  std::vector<uint32_t> starts;     // their start frames, in table order
  uint32_t seconds = 0;             // their summed lengths in whole seconds
};

// The counted tracks are the audio tracks when there are any, else all.
// id = ((sum of digit sums of the start seconds) mod 255) << 24
//      xor (summed lengths in seconds) << 8 xor track count.
DiscKey ComputeDiscKey(const std::vector<TocTrack>& toc);

// The id as 8 upper-case hexadecimal digits, as queries send it.
std::string DiscIdHex(uint32_t id);
// The cache file name: the id as an unsigned decimal number + ".cdb".
std::string CacheFileName(uint32_t id);

// "cddb query <id> <count> <start>... <seconds>" without the line end.
std::string QueryCommand(const DiscKey& key);

// ---- Replies ----------------------------------------------------------------------------

// The first three characters as a number; 0 when they are not digits.
int ReplyCode(const std::string& reply);
// A code whose second digit is 1 says a list follows, ended by a "." line.
bool CodeSaysListFollows(int code);
// The reply without its first line.
std::string AfterFirstLine(const std::string& reply);
// The first line without its line end.
std::string FirstLine(const std::string& reply);

// Collects the pieces of one reply as they arrive. A single-line reply is
// complete at its CR LF; a reply whose code says a list follows is complete
// at the "." line. Text past the cap ends the reply as too long.
class ReplyAssembler {
 public:
  static constexpr size_t kMaxReply = 256 * 1024;

  enum class State { Waiting, Complete, TooLong };

  // Forgets everything: called at the start of every wait.
  void Reset();
  // Adds what arrived; returns the state after it.
  State Add(const std::string& piece);
  State state() const { return state_; }
  bool multiLine() const { return multiLine_; }
  const std::string& reply() const { return reply_; }

 private:
  std::string reply_;
  bool multiLine_ = false;
  bool decided_ = false;
  State state_ = State::Waiting;
};

// ---- Matches and entries ----------------------------------------------------------------

struct Match {
  std::string Category, FullTitle, Title, Artist, DiscId;
};

// Splits at the first "/", else at the first " - "; both parts trimmed of
// blanks; without either, both are the whole text.
void SplitTitle(const std::string& text, std::string& artist, std::string& title);

// "200 <category> <discid> <title>": the match to read.
void ParseExactMatch(const std::string& reply, std::string& category, std::string& discId,
                     std::string& title);

// The lines after the first of a 211 reply, up to the "." line.
std::vector<Match> ParseMatches(const std::string& reply);

// Takes every line of `key` out of `entry` (which is cut back past each one)
// and returns their values joined.
std::string ExtractField(std::string& entry, const std::string& key);

struct Entry {
  std::string Category;
  int DiscRevision = 0;
  std::string DTitle, DiscTitle, Artist;
  std::vector<std::string> TrackTitles;
  std::vector<std::string> ExtTrackData;
};

// Parses the reply of "cddb read". Only a 210 reply holds an entry: any
// other reply gives false and leaves `out` empty.
bool ParseEntry(const std::string& reply, Entry& out);

// DTitle CR LF count (CR LF title)...: what a lookup hands back.
std::string OutcomeText(const Entry& e);

// ---- Cache files ------------------------------------------------------------------------

// Four lines (DTitle, DiscTitle, Artist, Category), then one title a line,
// each ending in CR LF. A CR or LF inside a value becomes a blank.
std::string CacheText(const Entry& e);
// Reads what CacheText writes (or any editor's line ends). Returns whether a
// title was read; the four header values are taken all the same.
bool ParseCacheText(const std::string& bytes, Entry& out);
// The longest cache file read: one is written from one reply, whose entry
// holds its title twice at most (DTitle, then artist and title) beside the
// track titles. A longer file is none of ours, and counts as missing.
constexpr size_t kMaxCacheText = 4 * ReplyAssembler::kMaxReply;

}  // namespace dovrel::cddb
