/*
 * Turns the raw bytes of the CD-ROM driver's table-of-contents replies into CdTocPoint and
 * CdTocTrack lists. Each reader first trims the reply with ReplyBytes, so it never reads past what
 * was written or past the reply's own length. A full-table reply gives as many points as fit. A
 * plain table is taken only when every track from first to last, plus the lead-out, fits.
 */
#include "CdReplies.h"

#include <algorithm>

namespace cdda {

namespace {

// For example, 02:03:04 gives (2*60+3)*75+4 = 9229 frames.
int32_t Frames(const uint8_t msf[3]) { return (msf[0] * 60 + msf[1]) * 75 + msf[2]; }

// The bytes of a reply that are its own: those written, as far as its
// length field reaches.
size_t ReplyBytes(const uint8_t* reply, size_t got) {
  if (got < kReplyHeaderBytes) return 0;
  // The length field leaves out its own two bytes, hence the +2. For example, a field of 18 with
  // 30 bytes written gives 20.
  return std::min<size_t>(got, 2 + (size_t(reply[0]) << 8 | reply[1]));
}

}  // namespace

bool ReadFullTocReply(const uint8_t* reply, size_t got, std::vector<CdTocPoint>& points) {
  points.clear();
  const size_t bytes = ReplyBytes(reply, got);
  if (bytes < kReplyHeaderBytes) return false;
  // A partial trailing descriptor is dropped.
  const size_t count = (bytes - kReplyHeaderBytes) / kFullTocDescriptorBytes;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* d = reply + kReplyHeaderBytes + i * kFullTocDescriptorBytes;
    CdTocPoint p;
    p.Session = d[0];
    p.Adr = d[1] >> 4;
    p.Control = d[1] & 15;
    p.Point = d[3];
    p.Frames = Frames(d + 8);
    points.push_back(p);
  }
  return !points.empty();
}

bool ReadTocReply(const uint8_t* reply, size_t got, std::vector<CdTocTrack>& tracks, int& firstTrack) {
  tracks.clear();
  const size_t bytes = ReplyBytes(reply, got);
  if (bytes < kReplyHeaderBytes) return false;
  const int first = reply[2], last = reply[3];
  if (last < first) return false;
  // For example, tracks 1 to 12 give 13 entries.
  const size_t entries = size_t(last - first + 1) + 1;  // the lead-out after the last track
  if (entries > kTocMaxEntries || kReplyHeaderBytes + entries * kTocTrackBytes > bytes) return false;
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* t = reply + kReplyHeaderBytes + i * kTocTrackBytes;
    tracks.push_back({t[2], uint8_t(t[1] & 15), Frames(t + 5)});
  }
  firstTrack = first;
  return true;
}

int LastSessionFirstTrack(const uint8_t* reply, size_t got, int otherwise) {
  const size_t bytes = ReplyBytes(reply, got);
  // reply[3] of one or less means a single session.
  if (bytes < kReplyHeaderBytes + kTocTrackBytes || reply[3] <= 1) return otherwise;
  return reply[kReplyHeaderBytes + 2];
}

}  // namespace cdda
