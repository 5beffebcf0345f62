// A limit on the size of the files this process writes, as a full disk sets
// one: a write past it fails (EFBIG) instead of SIGXFSZ stopping the
// process. Native tests only; programs the test starts inherit the limit, so
// start them before or after its scope.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>

namespace hosttools {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes) {
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit now = old_;
    now.rlim_cur = bytes < old_.rlim_max ? rlim_t(bytes) : old_.rlim_max;
    set_ = setrlimit(RLIMIT_FSIZE, &now) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool Set() const { return set_; }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = SIG_DFL;
  bool set_ = false;
};

}  // namespace hosttools
