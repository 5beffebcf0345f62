/*
 * Holds the protocol logic that needs no socket: it computes disc ids and query commands from a
 * table of contents, assembles replies, parses matches and entries, and reads and writes title
 * cache files. ComputeDiscKey produces the DiscKey that QueryCommand sends. ReplyAssembler decides
 * from a reply's code whether a "." line must end the reply. ParseEntry reads a 210 reply through
 * EntryLines, whose cursor makes the keys count only in the order they are laid out.
 */
#include "cd/CddbCore.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_map>

namespace dovrel::cddb {

namespace {

const std::string kCrLf = "\r\n";
// A multi-line reply ends with a line holding only ".".
const std::string kListEnd = "\r\n.\r\n";

// Only spaces are trimmed, not tabs.
std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

// The position after the line that starts at `from`, and its text
// without the line end.
size_t LineFrom(const std::string& text, size_t from, std::string& line) {
  // Accepts both LF and CRLF line ends, and a last line without any end.
  size_t end = text.find('\n', from);
  if (end == std::string::npos) {
    line = text.substr(from);
    end = text.size();
  } else {
    line = text.substr(from, end - from);
    ++end;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return end;
}

// The word that starts at `pos` (up to the next blank or line end) and the
// position after its blank.
std::string WordAt(const std::string& s, size_t pos, size_t& next) {
  if (pos >= s.size()) {
    next = s.size();
    return {};
  }
  size_t end = s.find_first_of(" \r\n", pos);
  if (end == std::string::npos) end = s.size();
  // Only one blank is skipped, so two blanks in a row make the next word empty.
  next = end < s.size() && s[end] == ' ' ? end + 1 : end;
  return s.substr(pos, end - pos);
}

// Where the text after the first line begins (its size when there is none).
size_t AfterFirstLineStart(const std::string& reply) {
  const size_t end = reply.find('\n');
  return end == std::string::npos ? reply.size() : end + 1;
}

// The lines of an entry, each read once, with the lines of every "KEY="
// listed by key, and a cursor: taking a key takes its lines from the
// cursor on and moves the cursor past the last of them, as if the entry
// were cut back there. Keys are therefore read in the order of the entry's
// layout, each in time proportional to its own lines.
class EntryLines {
 public:
  // Lines are views into `text`, which must outlive this object. Only lines that contain an '='
  // are listed, under the text up to and including it. Each list is filled in line order, so it
  // stays sorted, which the lower_bound calls rely on.
  EntryLines(const std::string& text, size_t from) {
    for (size_t pos = from; pos < text.size();) {
      size_t end = text.find('\n', pos);
      const size_t next = end == std::string::npos ? text.size() : end + 1;
      if (end == std::string::npos) end = text.size();
      if (end > pos && text[end - 1] == '\r') --end;
      const std::string_view line(text.data() + pos, end - pos);
      const size_t eq = line.find('=');
      if (eq != std::string_view::npos) byKey_[line.substr(0, eq + 1)].push_back(lines_.size());
      lines_.push_back(line);
      pos = next;
    }
  }

  bool Has(const std::string& key) const {
    if (!Indexed(key)) {
      for (size_t i = cursor_; i < lines_.size(); ++i)
        if (BeginsWith(lines_[i], key)) return true;
      return false;
    }
    const auto it = byKey_.find(key);
    // lower_bound gives the first line of the key at or after the cursor, so any lines of the key
    // before the cursor count as cut away.
    return it != byKey_.end() && std::lower_bound(it->second.begin(), it->second.end(), cursor_) != it->second.end();
  }

  // Every line of key from the cursor on, their values joined.
  std::string Take(const std::string& key) {
    std::string value;
    if (!Indexed(key)) {
      // A key found by the walk, such as the revision comment, must begin the line.
      for (size_t i = cursor_; i < lines_.size(); ++i) {
        if (!BeginsWith(lines_[i], key)) continue;
        value.append(lines_[i].substr(key.size()));
        cursor_ = i + 1;
      }
      return value;
    }
    const auto it = byKey_.find(key);
    if (it == byKey_.end()) return value;
    for (auto at = std::lower_bound(it->second.begin(), it->second.end(), cursor_); at != it->second.end(); ++at) {
      value.append(lines_[*at].substr(key.size()));
      cursor_ = *at + 1;
    }
    return value;
  }

 private:
  // A key whose only "=" ends it is found through the lists; others (the
  // revision comment) by a walk from the cursor.
  static bool Indexed(const std::string& key) { return !key.empty() && key.find('=') == key.size() - 1; }
  static bool BeginsWith(std::string_view line, const std::string& key) {
    return !key.empty() && line.substr(0, key.size()) == key;
  }

  std::vector<std::string_view> lines_;
  std::unordered_map<std::string_view, std::vector<size_t>> byKey_;
  size_t cursor_ = 0;  // the first line not cut away
};

// Keeps each value on one line of a cache file, where a line break would shift every later field.
std::string WithoutLineBreaks(std::string s) {
  for (char& c : s) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return s;
}

}  // namespace

std::vector<TocTrack> TocOf(const TMMCDTrackList& tracks) {
  std::vector<TocTrack> toc;
  for (int i = 0; i < tracks.Count(); ++i) {
    const TMMCDTrackEntry& e = tracks.Track(i);
    // Starts and lengths are kept as absolute frame counts.
    toc.push_back({uint32_t(MsfToFrames(e.StartMsf)), uint32_t(MsfToFrames(e.LengthMsf)),
                   e.TrackType == CDDA_TRACK_AUDIO});
  }
  return toc;
}

bool HasAudioTrack(const std::vector<TocTrack>& toc) {
  for (const TocTrack& t : toc)
    if (t.audio) return true;
  return false;
}

// Sums the decimal digits, so 123 gives 6.
int DigitSum(uint32_t n) {
  int sum = 0;
  for (; n > 0; n /= 10) sum += static_cast<int>(n % 10);
  return sum;
}

// When the disc has any audio track, only audio tracks count; otherwise every track does. For
// example, with two tracks each starting 2 seconds in and a total of 300 seconds, n is 4 and the
// id is 4<<24 ^ 300<<8 ^ 2 = 0x04012C02.
DiscKey ComputeDiscKey(const std::vector<TocTrack>& toc) {
  DiscKey key;
  key.hasAudio = HasAudioTrack(toc);
  uint32_t n = 0, total = 0;
  for (const TocTrack& t : toc) {
    if (key.hasAudio && !t.audio) continue;
    n += static_cast<uint32_t>(DigitSum(t.start / kFramesPerSecond));
    total += t.length;
    key.starts.push_back(t.start);
    ++key.trackCount;
  }
  // The whole seconds of the summed track lengths; any remainder is dropped.
  key.seconds = total / kFramesPerSecond;
  key.id = ((n % 255) << 24) ^ (key.seconds << 8) ^ static_cast<uint32_t>(key.trackCount);
  return key;
}

std::string DiscIdHex(uint32_t id) {
  char buf[9];
  // Eight uppercase hex digits, so 0x04012C02 becomes "04012C02".
  std::snprintf(buf, sizeof buf, "%08X", id);
  return buf;
}

// The id is in decimal here, so 0x04012C02 gives "67185666.cdb".
std::string CacheFileName(uint32_t id) { return std::to_string(id) + ".cdb"; }

std::string QueryCommand(const DiscKey& key) {
  // The command carries the id, the number of tracks, each track's start frame, and the total
  // seconds.
  std::string cmd = "cddb query " + DiscIdHex(key.id) + " " + std::to_string(key.trackCount);
  for (uint32_t s : key.starts) cmd += " " + std::to_string(s);
  return cmd + " " + std::to_string(key.seconds);
}

// ---- Replies ----------------------------------------------------------------------------

int ReplyCode(const std::string& reply) {
  // A reply that does not begin with three digits gets code 0.
  if (reply.size() < 3) return 0;
  int code = 0;
  for (int i = 0; i < 3; ++i) {
    const char c = reply[i];
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

// A middle digit of 1 means a list follows, so 210 and 211 do and 200 does not. Codes below 100
// never do.
bool CodeSaysListFollows(int code) { return code >= 100 && (code / 10) % 10 == 1; }

std::string AfterFirstLine(const std::string& reply) {
  const size_t end = reply.find('\n');
  return end == std::string::npos ? std::string() : reply.substr(end + 1);
}

std::string FirstLine(const std::string& reply) {
  std::string line;
  LineFrom(reply, 0, line);
  return line;
}

void ReplyAssembler::Reset() {
  reply_.clear();
  multiLine_ = false;
  decided_ = false;
  state_ = State::Waiting;
}

ReplyAssembler::State ReplyAssembler::Add(const std::string& piece) {
  // Once a reply is complete or too long, later pieces are ignored until Reset.
  if (state_ != State::Waiting) return state_;
  reply_ += piece;
  if (reply_.size() > kMaxReply) {
    // The limit applies to everything gathered so far, and the text is dropped when it is
    // exceeded.
    reply_.clear();
    return state_ = State::TooLong;
  }
  if (!decided_) {
    // The code decides once the first line is there.
    const size_t eol = reply_.find(kCrLf);
    if (eol == std::string::npos) return state_;
    decided_ = true;
    multiLine_ = CodeSaysListFollows(ReplyCode(reply_));
    if (!multiLine_) {
      // A one-line reply is cut after its first CRLF, and any bytes that came after it are
      // dropped.
      reply_.resize(eol + kCrLf.size());
      return state_ = State::Complete;
    }
  }
  // A list may end right after the first line.
  const size_t end = reply_.find(kListEnd);
  if (end != std::string::npos) {
    reply_.resize(end + kListEnd.size());
    state_ = State::Complete;
  }
  return state_;
}

// ---- Matches and entries ----------------------------------------------------------------

void SplitTitle(const std::string& text, std::string& artist, std::string& title) {
  // A '/' is preferred as the separator, then " - ". For example, "A / B" gives artist "A" and
  // title "B", and with neither separator both get the whole trimmed text.
  size_t at = text.find('/');
  size_t skip = 1;
  if (at == std::string::npos) {
    at = text.find(" - ");
    skip = 3;
  }
  if (at == std::string::npos) {
    artist = title = TrimBlanks(text);
    return;
  }
  artist = TrimBlanks(text.substr(0, at));
  title = TrimBlanks(text.substr(at + skip));
}

void ParseExactMatch(const std::string& reply, std::string& category, std::string& discId,
                     std::string& title) {
  const std::string line = FirstLine(reply);
  size_t next = 0;
  WordAt(line, 0, next);  // the code
  category = WordAt(line, next, next);
  discId = WordAt(line, next, next);
  // The title is the rest of the line after the second word, with its blanks kept.
  title = line.substr(next);
}

std::vector<Match> ParseMatches(const std::string& reply) {
  std::vector<Match> matches;
  const std::string rest = AfterFirstLine(reply);
  std::string line;
  for (size_t pos = 0; pos < rest.size();) {
    pos = LineFrom(rest, pos, line);
    // The list ends at "." and blank lines are skipped.
    if (line == ".") break;
    if (line.empty()) continue;
    Match m;
    size_t next = 0;
    m.Category = WordAt(line, 0, next);
    m.DiscId = WordAt(line, next, next);
    m.FullTitle = line.substr(next);
    SplitTitle(m.FullTitle, m.Artist, m.Title);
    matches.push_back(std::move(m));
  }
  return matches;
}

std::string ExtractField(std::string& entry, const std::string& key) {
  // One walk over the lines; the entry is cut back once, past the last line
  // of the key.
  std::string value, line;
  size_t cut = 0;
  for (size_t pos = 0; pos < entry.size();) {
    const size_t next = LineFrom(entry, pos, line);
    // The key must begin the line. Each match adds its value, and the cut is moved past the latest
    // match.
    if (!key.empty() && entry.compare(pos, key.size(), key) == 0) {
      // The min keeps the start inside the line when a line end falls within the key.
      value.append(line, std::min(key.size(), line.size()), std::string::npos);
      cut = next;
    }
    pos = next;
  }
  entry.erase(0, cut);
  return value;
}

bool ParseEntry(const std::string& reply, Entry& out) {
  out = Entry();
  if (ReplyCode(reply) != 210) return false;
  size_t next = 0;
  // The category is the word after "210 ", which starts at column 4.
  out.Category = WordAt(FirstLine(reply), 4, next);
  EntryLines entry(reply, AfterFirstLineStart(reply));

  // The revision comment is taken first. Its cursor move means any DTITLE or track lines placed
  // before it are ignored.
  const std::string revision = TrimBlanks(entry.Take("# Revision:"));
  // Nine digits at most always fit an int, so stoi cannot overflow.
  if (!revision.empty() && revision.size() <= 9 &&
      revision.find_first_not_of("0123456789") == std::string::npos) {
    out.DiscRevision = std::stoi(revision);
  }
  out.DTitle = entry.Take("DTITLE=");
  SplitTitle(out.DTitle, out.Artist, out.DiscTitle);
  // Titles are read from number 0 up; the first missing number stops the loop, so later titles
  // after a gap are not read.
  for (int n = 0;; ++n) {
    const std::string key = "TTITLE" + std::to_string(n) + "=";
    if (!entry.Has(key)) break;
    out.TrackTitles.push_back(entry.Take(key));
  }
  // The value of EXTD is dropped; taking it only moves the cursor past it before the EXTT lines.
  entry.Take("EXTD=");
  for (int n = 0;; ++n) {
    const std::string key = "EXTT" + std::to_string(n) + "=";
    if (!entry.Has(key)) break;
    out.ExtTrackData.push_back(entry.Take(key));
  }
  return true;
}

std::string OutcomeText(const Entry& e) {
  // The outcome is DTITLE, then the count, then one title per line, all joined with CRLF.
  std::string text = e.DTitle + kCrLf + std::to_string(e.TrackTitles.size());
  for (const std::string& t : e.TrackTitles) text += kCrLf + t;
  return text;
}

// ---- Cache files ------------------------------------------------------------------------

std::string CacheText(const Entry& e) {
  std::string text;
  // The four header values come first in this order, then one line per track, which ParseCacheText
  // reads back by position.
  for (const std::string* v : {&e.DTitle, &e.DiscTitle, &e.Artist, &e.Category}) {
    text += WithoutLineBreaks(*v) + kCrLf;
  }
  for (const std::string& t : e.TrackTitles) text += WithoutLineBreaks(t) + kCrLf;
  return text;
}

bool ParseCacheText(const std::string& bytes, Entry& out) {
  out = Entry();
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < bytes.size();) {
    size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(pos, end - pos));
    pos = end;
    // CRLF counts as one break, and a lone CR or lone LF as one each. No empty line is added after
    // a final break.
    if (pos < bytes.size() && bytes[pos] == '\r') {
      ++pos;
      if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
    } else if (pos < bytes.size()) {
      ++pos;  // a lone LF
    }
  }
  std::string* header[] = {&out.DTitle, &out.DiscTitle, &out.Artist, &out.Category};
  size_t i = 0;
  for (; i < lines.size() && i < 4; ++i) *header[i] = lines[i];
  for (; i < lines.size(); ++i) out.TrackTitles.push_back(lines[i]);
  // A file with four lines or fewer has no track titles and counts as holding no titles.
  return !out.TrackTitles.empty();
}

}  // namespace dovrel::cddb
