// When the file list reads its folder again after change notices. A file
// that keeps being written (a download, a recording, a growing log) sends
// notices without end: the list reads the folder at once after the first
// change of a quiet while, then at most every few hundred milliseconds
// while changes keep coming, and surely once after the last, so that it
// ends showing the folder as it is. A reading that takes long (a folder of
// many thousands of files) spaces the next one out further, so that the
// window thread reads for at most a third of its time.
//
// The notices come from the folder object, not from its name: a folder
// deleted, renamed away or made again under the same name sends none. So
// the list also looks, every half second, at which folder the path names
// now; a look that takes long (a slow network drive) spaces the next one
// out, so that looking costs the window thread at most a twentieth of its
// time. Portable: the caller gives the times, in milliseconds of any
// steady clock.
#pragma once

#include <cstdint>

namespace shell {

class WatchPace {
 public:
  // Least time from the start of one reading to the start of the next.
  static constexpr uint64_t kGapMs = 300;

  // A change notice was taken (and re-armed before the next reading).
  void Noticed() { pending_ = true; }
  // A change waits to be shown.
  bool Pending() const { return pending_; }
  // Whether the folder is to be read now: a change waits and the last
  // reading is far enough back.
  bool Due(uint64_t nowMs) const { return pending_ && nowMs >= next_; }
  // The folder was read from `startMs` to `endMs`, for whatever reason:
  // every change noticed before is in it.
  void Read(uint64_t startMs, uint64_t endMs) {
    pending_ = false;
    const uint64_t took = endMs > startMs ? endMs - startMs : 0;
    next_ = startMs + kGapMs > endMs + 2 * took ? startMs + kGapMs : endMs + 2 * took;
  }
  // Another folder: nothing waits, and its first change shows at once.
  void Reset() {
    pending_ = false;
    next_ = 0;
    nextLook_ = 0;
  }

  // Least time from the start of one look at the path to the start of the
  // next.
  static constexpr uint64_t kLookGapMs = 500;
  // Whether to look now which folder the path names.
  bool LookDue(uint64_t nowMs) const { return nowMs >= nextLook_; }
  // The path was looked at from `startMs` to `endMs`.
  void Looked(uint64_t startMs, uint64_t endMs) {
    const uint64_t took = endMs > startMs ? endMs - startMs : 0;
    nextLook_ = startMs + kLookGapMs > endMs + 19 * took ? startMs + kLookGapMs : endMs + 19 * took;
  }

 private:
  bool pending_ = false;
  uint64_t next_ = 0;      // no reading before this time
  uint64_t nextLook_ = 0;  // no look at the path before this time
};

}  // namespace shell
