// The real-drive backend: a CD drive through the control calls of
// CdControl (on Windows PCs the CD-ROM class driver's control codes).
#include <algorithm>
#include <cstring>
#include <map>

#include "CdControl.h"
#include "Drive.h"

namespace cdda {

namespace {

// Sectors per raw read: many drives and bridges refuse more than 64 KB.
constexpr int32_t kRawReadSectors = 24;
// A block that fails is read again once whole, then sector by sector,
// each sector twice; a sector that still fails plays as silence, as a CD
// player skips a scratch.
constexpr int kBlockAttempts = 2;
constexpr int kSectorAttempts = 2;
// Two seconds of unreadable sectors in a row are no scratch: the disc or
// the drive cannot give this audio, and the read fails.
constexpr int32_t kMaxSilencedRun = 2 * 75;
// Between the audio session and the data session of an Enhanced CD: the
// first session's lead-out (6750 sectors), the second's lead-in (4500)
// and the data track's pregap (150).
constexpr int32_t kSessionGap = 11400;
// The frames a packed MSF time holds (its minute is one byte).
constexpr int32_t kMsfFrames = 256 * 60 * 75;

class RealDrive : public Drive {
 public:
  RealDrive(char letter, std::unique_ptr<CdControl> control) : letter_(letter), control_(std::move(control)) {}
  ~RealDrive() override { Close(); }

  std::string Name() const override { return std::string("CD-ROM drive ") + letter_ + ":"; }
  char Letter() const override { return letter_; }

  int32_t Open(int32_t mode) override {
    if (mode != CDDA_OPEN_CONTROL && mode != CDDA_OPEN_READ) return CDDA_ERR_PARAM;
    Close();
    silencedRun_ = 0;
    return control_->Open() ? CDDA_OK : CDDA_ERR_OPEN;
  }

  void Close() override {
    if (control_->IsOpen()) {
      if (locked_) Lock(false);
      control_->Close();
    }
    locked_ = false;
  }
  bool IsOpen() const override { return control_->IsOpen(); }

  int32_t Ready() override {
    if (!IsOpen()) return CDDA_ERR_NOT_OPEN;
    CdIo io = control_->CheckVerify();
    if (io == CdIo::MediaChanged) io = control_->CheckVerify();  // a new disc: the next look says whether it reads
    return io == CdIo::Ok ? CDDA_OK : CDDA_ERR_NOT_READY;
  }

  // The door as the 500 ms watch must see it: the drive counts every
  // change of disc, and a count other than the last one seen means the
  // door was opened since (even when it is closed again by now). An empty
  // drive, or one spinning a disc up, is only not ready. The first look
  // takes the count as it is.
  int32_t Status() override {
    uint32_t count = 0;
    switch (control_->CheckWatch(count)) {
      case CdIo::Ok: {
        const bool changed = haveCount_ && count != lastCount_;
        haveCount_ = true;
        lastCount_ = count;
        return changed ? CDDA_MODE_OPEN : CDDA_MODE_STOP;
      }
      case CdIo::MediaChanged:
        // The count that comes with the next look is the new disc's.
        haveCount_ = false;
        return CDDA_MODE_OPEN;
      default:
        return CDDA_MODE_NOT_READY;
    }
  }

  int32_t ReadToc(TMMCDTOC& toc) override {
    if (!IsOpen()) return CDDA_ERR_NOT_OPEN;
    struct Track {
      int number;
      uint8_t control;
      int32_t start, end;
    };
    std::vector<Track> tracks;
    std::vector<CdTocPoint> points;
    if (control_->ReadFullToc(points)) {
      // Each track ends where the next of its session begins, the last
      // one of a session at that session's lead-out.
      std::map<int, int32_t> leadouts;
      for (const CdTocPoint& p : points)
        if (p.Adr == 1 && p.Point == kPointLeadout) leadouts[p.Session] = p.Frames;
      std::vector<CdTocPoint> starts;
      for (const CdTocPoint& p : points)
        if (p.Adr == 1 && p.Point >= 1 && p.Point <= 99) starts.push_back(p);
      std::sort(starts.begin(), starts.end(), [](const CdTocPoint& a, const CdTocPoint& b) { return a.Point < b.Point; });
      for (size_t i = 0; i < starts.size(); ++i) {
        const CdTocPoint& p = starts[i];
        int32_t end;
        if (i + 1 < starts.size() && starts[i + 1].Session == p.Session) {
          end = starts[i + 1].Frames;
        } else {
          auto lo = leadouts.find(p.Session);
          if (lo == leadouts.end()) return CDDA_ERR_TOC;
          end = lo->second;
        }
        tracks.push_back({p.Point, p.Control, p.Frames, end});
      }
    } else {
      // Drives without the full table: the plain one holds every session's
      // tracks and the last session's lead-out. The track before the last
      // session's first one ends before the gap between the sessions.
      std::vector<CdTocTrack> plain;
      int lastSessionFirst = 0;
      if (!control_->ReadToc(plain, lastSessionFirst) || plain.size() < 2) return CDDA_ERR_TOC;
      for (size_t i = 0; i + 1 < plain.size(); ++i) {
        int32_t end = plain[i + 1].Frames;
        if (plain[i + 1].Number == lastSessionFirst && i + 1 < plain.size() - 1 && plain[i].Number < lastSessionFirst)
          end -= kSessionGap;
        tracks.push_back({plain[i].Number, plain[i].Control, plain[i].Frames, end});
      }
    }
    if (tracks.empty() || tracks.size() >= CDDA_MAX_TRACKS) return CDDA_ERR_TOC;
    std::memset(&toc, 0, sizeof toc);
    for (size_t i = 0; i < tracks.size(); ++i) {
      const Track& t = tracks[i];
      // A damaged table (a track twice, out of order, or beyond what an MSF
      // time can say) is refused rather than shown wrong.
      if (t.number < 1 || t.number > 99 || t.start < CDDA_LEADIN_FRAMES || t.end <= t.start || t.end >= kMsfFrames)
        return CDDA_ERR_TOC;
      if (i > 0 && (t.start < tracks[i - 1].end || t.number <= tracks[i - 1].number)) return CDDA_ERR_TOC;
      TMMCDTrackEntry& e = toc.Tracks[i];
      e.TrackNumber = uint32_t(t.number);
      e.StartMsf = PackMsf(t.start);
      e.LengthMsf = PackMsf(t.end - t.start);
      e.TrackType = (t.control & 0x4) ? CDDA_TRACK_DATA : CDDA_TRACK_AUDIO;
    }
    toc.Count = int32_t(tracks.size());
    return CDDA_OK;
  }

  int32_t ReadAudio(uint8_t* dest, int32_t sector, int32_t count) override {
    if (!IsOpen()) return CDDA_ERR_NOT_OPEN;
    while (count > 0) {
      const int32_t n = std::min(count, kRawReadSectors);
      if (const int32_t rc = ReadBlock(dest, sector, n); rc != CDDA_OK) return rc;
      dest += size_t(n) * CDDA_SECTOR_BYTES;
      sector += n;
      count -= n;
    }
    return CDDA_OK;
  }

  int32_t Lock(bool lock) override {
    if (!IsOpen()) return CDDA_ERR_NOT_OPEN;
    if (!control_->PreventRemoval(lock)) return CDDA_ERR_NOT_READY;
    locked_ = lock;
    return CDDA_OK;
  }

  int32_t StopAudio() override {
    if (!IsOpen()) return CDDA_ERR_NOT_OPEN;
    // A drive that plays nothing may refuse; there is nothing to stop then.
    control_->StopAudio();
    return CDDA_OK;
  }

 private:
  // One block, with the retries above. A disc that is gone fails at once:
  // there is nothing to skip to.
  int32_t ReadBlock(uint8_t* dest, int32_t sector, int32_t count) {
    CdIo io = CdIo::Failed;
    for (int attempt = 0; attempt < kBlockAttempts; ++attempt) {
      io = control_->RawRead(sector, count, dest);
      if (io == CdIo::Ok) {
        silencedRun_ = 0;
        return CDDA_OK;
      }
      if (io != CdIo::Failed) return CDDA_ERR_NOT_READY;
    }
    for (int32_t i = 0; i < count; ++i) {
      uint8_t* one = dest + size_t(i) * CDDA_SECTOR_BYTES;
      for (int attempt = 0; attempt < kSectorAttempts; ++attempt) {
        io = control_->RawRead(sector + i, 1, one);
        if (io != CdIo::Failed) break;
      }
      if (io == CdIo::Ok) {
        silencedRun_ = 0;
        continue;
      }
      if (io != CdIo::Failed) return CDDA_ERR_NOT_READY;
      std::memset(one, 0, CDDA_SECTOR_BYTES);
      if (++silencedRun_ > kMaxSilencedRun) return CDDA_ERR_READ;
    }
    return CDDA_OK;
  }

  char letter_;
  std::unique_ptr<CdControl> control_;
  bool locked_ = false;
  bool haveCount_ = false;   // lastCount_ holds the count of an earlier look
  uint32_t lastCount_ = 0;
  int32_t silencedRun_ = 0;  // unreadable sectors in a row, played as silence
};

}  // namespace

std::unique_ptr<Drive> MakeRealDrive(char letter, std::unique_ptr<CdControl> control) {
  return std::make_unique<RealDrive>(letter, std::move(control));
}

#if defined(_WIN32)
std::unique_ptr<Drive> MakeRealDrive(char letter) { return MakeRealDrive(letter, MakeWindowsCdControl(letter)); }
#endif

}  // namespace cdda
