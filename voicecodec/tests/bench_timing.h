// Timing helpers of the voice codec's benchmarks.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace voicecodec {
namespace bench {

// One piece of work to time: it handles `frames` frames per run.
struct Work {
  std::string name;
  size_t frames;
  std::function<void()> run;
};

// Microseconds per frame over the rounds: the best and the median.
struct Timing {
  double min;
  double median;
};

// CPU time of this thread: on a shared machine, time spent waiting for a
// processor is not counted.
inline double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// Runs every piece of work once per round, for about `seconds` in all and at
// least `min_rounds` rounds, in turn and in the opposite order every other
// round, so that ours and a peer's meet the same conditions (caches, clock
// speed, the other loads of the machine). Answers each one's figures.
inline std::vector<Timing> Interleaved(const std::vector<Work>& works, double seconds, int min_rounds = 7) {
  std::vector<std::vector<double>> us(works.size());
  const double end = ThreadSeconds() + seconds;
  for (int round = 0; round < min_rounds || ThreadSeconds() < end; round++) {
    for (size_t k = 0; k < works.size(); k++) {
      const size_t w = round % 2 == 0 ? k : works.size() - 1 - k;
      const double start = ThreadSeconds();
      works[w].run();
      us[w].push_back((ThreadSeconds() - start) * 1e6 / works[w].frames);
    }
  }
  std::vector<Timing> out;
  for (std::vector<double>& u : us) {
    std::sort(u.begin(), u.end());
    out.push_back({u.front(), u[u.size() / 2]});
  }
  return out;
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
