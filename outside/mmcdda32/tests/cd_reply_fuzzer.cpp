// The CD-ROM class driver's replies of any shape, as the bytes it wrote: the
// full table of contents, the plain one and the last session, read as the
// Windows drive control reads them (CdReplies.h) and handed to the drive
// reader. Nothing is read outside the bytes written (each reply sits in a
// buffer of exactly its size); what is read obeys the reply's own length
// and counts; a table the drive reader accepts holds together: tracks 1 to
// 99 in rising order, each after the lead-in and after the one before it,
// and of some length.
//
// Input: byte 0: bit 0: the full-table code answers, bit 1: the plain
// table's, bit 2: the last session's; then the three replies in that order,
// each as a 2-byte little-endian count of bytes written and the bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "CdControl.h"
#include "CdReplies.h"
#include "Drive.h"
#include "mmcdda32.h"
#include "toc_checks.h"

namespace {

using cdda::CdIo;
using toccheck::Frames;

size_t ReplyBytes(const std::vector<uint8_t>& r) {
  return r.size() < 4 ? 0 : std::min<size_t>(r.size(), 2 + (size_t(r[0]) << 8 | r[1]));
}

class DriverReplies : public cdda::CdControl {
 public:
  bool fullAnswers = false, plainAnswers = false, sessionAnswers = false;
  std::vector<uint8_t> full, plain, session;

  bool Open() override { return open_ = true; }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  CdIo CheckVerify() override { return CdIo::Ok; }
  CdIo CheckWatch(uint32_t& changeCount) override {
    changeCount = 0;
    return CdIo::Ok;
  }
  bool ReadFullToc(std::vector<cdda::CdTocPoint>& points) override {
    if (!fullAnswers) return false;
    const bool ok = cdda::ReadFullTocReply(full.data(), full.size(), points);
    const size_t bytes = ReplyBytes(full);
    if (ok != !points.empty() || points.size() != (bytes < 4 ? 0 : (bytes - 4) / 11)) abort();
    return ok;
  }
  bool ReadToc(std::vector<cdda::CdTocTrack>& tracks, int& lastSessionFirst) override {
    int first = 0;
    if (!plainAnswers || !cdda::ReadTocReply(plain.data(), plain.size(), tracks, first)) return false;
    // The reply's tracks from its first to its last, then the lead-out,
    // all within its length.
    const size_t count = size_t(plain[3] - plain[2] + 1) + 1;
    if (first != plain[2] || tracks.size() != count || tracks.size() > 100 || 4 + count * 8 > ReplyBytes(plain))
      abort();
    lastSessionFirst = first;
    if (sessionAnswers) lastSessionFirst = cdda::LastSessionFirstTrack(session.data(), session.size(), first);
    return true;
  }
  CdIo RawRead(int32_t sector, int32_t count, uint8_t* dest) override {
    if (count < 1 || sector < 0) abort();
    std::fill(dest, dest + size_t(count) * CDDA_SECTOR_BYTES, uint8_t(sector));
    return CdIo::Ok;
  }
  bool PreventRemoval(bool) override { return true; }
  void StopAudio() override {}

 private:
  bool open_ = false;
};

// The next reply of the input: its count of bytes, then as many of them as
// the input still holds, in a buffer of exactly that size.
std::vector<uint8_t> NextReply(const uint8_t*& data, const uint8_t* end) {
  if (end - data < 2) {
    data = end;
    return {};
  }
  const size_t want = size_t(data[0]) | size_t(data[1]) << 8;
  data += 2;
  const size_t n = std::min<size_t>(want, size_t(end - data));
  std::vector<uint8_t> reply(data, data + n);
  data += n;
  return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* at = data + 1;
  const uint8_t* end = data + size;
  auto owned = std::make_unique<DriverReplies>();
  DriverReplies& cd = *owned;
  cd.fullAnswers = data[0] & 1;
  cd.plainAnswers = data[0] & 2;
  cd.sessionAnswers = data[0] & 4;
  cd.full = NextReply(at, end);
  cd.plain = NextReply(at, end);
  cd.session = NextReply(at, end);

  std::unique_ptr<cdda::Drive> drive = cdda::MakeRealDrive('X', std::move(owned));
  if (drive->Open(CDDA_OPEN_READ) != CDDA_OK) abort();
  TMMCDTOC toc;
  if (drive->ReadToc(toc) == CDDA_OK) {
    toccheck::CheckHoldsTogether(toc);
    std::vector<uint8_t> buf(size_t(4) * CDDA_SECTOR_BYTES);
    if (toc.Tracks[0].TrackType == CDDA_TRACK_AUDIO &&
        drive->ReadAudio(buf.data(), Frames(toc.Tracks[0].StartMsf) - CDDA_LEADIN_FRAMES,
                         std::min<int32_t>(4, Frames(toc.Tracks[0].LengthMsf))) != CDDA_OK)
      abort();
  }
  drive->Close();
  return 0;
}
