// Timing helpers of the voice codec's benchmarks.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <functional>

namespace voicecodec {
namespace bench {

// Best time per frame over repeated runs of work(), which handles `frames`
// frames, for about `seconds`.
inline double MicrosecondsPerFrame(size_t frames, double seconds, const std::function<void()>& work) {
  using Clock = std::chrono::steady_clock;
  double best = 1e30;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  do {
    auto start = Clock::now();
    work();
    double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / frames;
    if (us < best) best = us;
  } while (Clock::now() < end);
  return best;
}

// Sends standard output to /dev/null while it lives: the decoder's LSP
// stability messages would disturb the timing.
class QuietStdout {
 public:
  QuietStdout() {
    fflush(stdout);
    saved_ = dup(1);
    null_ = open("/dev/null", O_WRONLY);
    dup2(null_, 1);
  }
  ~QuietStdout() {
    fflush(stdout);
    dup2(saved_, 1);
    close(null_);
    close(saved_);
  }

 private:
  int saved_, null_;
};

}  // namespace bench
}  // namespace voicecodec
