// Shared by the speed benchmarks: their music signal, and the libmpg123
// side, one file decoded from memory per iteration with the generic or the
// default (optimised) decoder.
#pragma once

#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace ambrel {
namespace testing {

// 20 seconds of plucked strings, a sweep and pink noise at 44.1 kHz (made once).
inline std::string BenchMusic(const std::string& dir) {
  const std::string music = dir + "/bench-music.wav";
  std::system(("test -s " + music + " || sox -D -n -r 44100 -c 2 -b 16 " + music +
               " synth 20 pluck 220 pluck 330 sine 110-4000 pinknoise remix 1,3,4 2,3,4 tremolo 3 60 gain -8")
                  .c_str());
  return music;
}

inline void RunLibmpg123(benchmark::State& state, const std::vector<uint8_t>& data, const std::string& name,
                         double seconds, bool default_decoder) {
  mpg123_init();
  int err = 0;
  mpg123_handle* mh = mpg123_new(default_decoder ? nullptr : "generic", &err);
  mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  std::vector<unsigned char> out(1 << 16);
  for (auto _ : state) {
    mpg123_open_feed(mh);
    size_t done = 0;
    int r = mpg123_decode(mh, data.data(), data.size(), out.data(), out.size(), &done);
    while (r != MPG123_ERR && r != MPG123_NEED_MORE) r = mpg123_decode(mh, nullptr, 0, out.data(), out.size(), &done);
    mpg123_close(mh);
  }
  mpg123_delete(mh);
  state.SetLabel(name + (default_decoder ? " (default decoder)" : " (generic)"));
  state.counters["x_realtime"] = benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace testing
}  // namespace ambrel
