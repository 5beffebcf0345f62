// A real drive's answers of any shape, through the CdControl seam that the
// CD-ROM class driver's control codes stand behind: its tables of contents
// (the full one, or the plain one with the last session's first track), and
// what each raw read and door check answers. A table that is accepted holds
// together: tracks 1 to 99 in rising order, each after the lead-in, after
// the one before it, and of some length; reads of it succeed, or fail as
// not ready or unreadable, never anything else.
//
// Input: byte 0 bit 0: the drive gives its full table; bit 1: its plain
// one; byte 1: the last session's first track; byte 2: n, the number of
// table entries that follow, 6 bytes each (session, ADR << 4 | control,
// point or track number, minute, second, frame), as the drive's replies
// hold them. Each byte after them answers one raw read or door check (low
// two bits: ok, failed, not ready, disc changed); once they run out, every
// call succeeds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "CdControl.h"
#include "Drive.h"
#include "mmcdda32.h"
#include "toc_checks.h"

namespace {

using cdda::CdIo;
using toccheck::Frames;

class Replies : public cdda::CdControl {
 public:
  Replies(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool fullToc = false, plainToc = false;
  int lastSessionFirst = 1;
  std::vector<cdda::CdTocPoint> points;

  bool Open() override { return open_ = true; }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  CdIo CheckVerify() override { return Next(); }
  CdIo CheckWatch(uint32_t& changeCount) override {
    changeCount = uint32_t(at_);
    return Next();
  }
  bool ReadFullToc(std::vector<cdda::CdTocPoint>& out) override {
    out = points;
    return fullToc && !out.empty();
  }
  // The plain table as the driver's reply holds it: at most 99 tracks and
  // the lead-out.
  bool ReadToc(std::vector<cdda::CdTocTrack>& out, int& lastFirst) override {
    if (!plainToc || points.empty()) return false;
    out.clear();
    for (size_t i = 0; i < points.size() && i < 100; ++i)
      out.push_back({points[i].Point, points[i].Control, points[i].Frames});
    lastFirst = lastSessionFirst;
    return true;
  }
  CdIo RawRead(int32_t sector, int32_t count, uint8_t* dest) override {
    if (count < 1 || sector < 0) abort();
    const CdIo io = Next();
    if (io == CdIo::Ok)
      for (size_t i = 0; i < size_t(count) * 2352; ++i) dest[i] = uint8_t(sector + i);
    return io;
  }
  bool PreventRemoval(bool) override { return true; }
  void StopAudio() override {}

 private:
  CdIo Next() {
    if (at_ >= size_) return CdIo::Ok;
    return CdIo(data_[at_++] & 3);
  }
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  bool open_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t entries = std::min<size_t>(data[2], (size - 3) / 6);
  const size_t replies = 3 + entries * 6;
  auto owned = std::make_unique<Replies>(data + replies, size - replies);
  Replies& cd = *owned;
  cd.fullToc = data[0] & 1;
  cd.plainToc = data[0] & 2;
  cd.lastSessionFirst = data[1];
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* e = data + 3 + i * 6;
    cdda::CdTocPoint p;
    p.Session = e[0];
    p.Adr = e[1] >> 4;
    p.Control = e[1] & 15;
    p.Point = e[2];
    p.Frames = (e[3] * 60 + e[4]) * 75 + e[5];
    cd.points.push_back(p);
  }
  std::unique_ptr<cdda::Drive> drive = cdda::MakeRealDrive('X', std::move(owned));
  if (drive->Open(CDDA_OPEN_READ) != CDDA_OK) abort();
  drive->Ready();
  drive->Status();

  TMMCDTOC toc;
  if (drive->ReadToc(toc) != CDDA_OK) return 0;
  toccheck::CheckHoldsTogether(toc);

  std::vector<uint8_t> buf(size_t(30) * CDDA_SECTOR_BYTES);
  for (int i = 0; i < toc.Count && i < 8; ++i) {
    if (toc.Tracks[i].TrackType != CDDA_TRACK_AUDIO) continue;
    const int32_t count = std::min<int32_t>(30, Frames(toc.Tracks[i].LengthMsf));
    const int32_t rc = drive->ReadAudio(buf.data(), Frames(toc.Tracks[i].StartMsf) - CDDA_LEADIN_FRAMES, count);
    if (rc != CDDA_OK && rc != CDDA_ERR_NOT_READY && rc != CDDA_ERR_READ) abort();
    drive->Status();
  }
  drive->Close();
  return 0;
}
