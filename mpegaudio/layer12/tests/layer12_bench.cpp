// Layer II decoding speed of the decoder core beside libmpg123 on the same
// files. Run: bin/layer12_bench in a build configured with
// -DBRINDLE_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release (files are made with sox
// and twolame in the build folder on first use).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "layer12.h"
#include "random_frames.h"
#include "libmpg123_bench.h"
#include "reference.h"

namespace ambrel {
namespace testing {
namespace {

// One encoded test file with the offsets of its frames and its playing time, which turns
// iterations into a realtime factor.
struct BenchFile {
  const char* name;
  std::vector<uint8_t> data;
  std::vector<size_t> frames;
  double seconds = 0.0;
};

std::vector<BenchFile>& Files() {
  // Built once on first use; `test -s` makes twolame encode a file only when it is missing or
  // empty.
  static std::vector<BenchFile> files = [] {
    std::vector<BenchFile> v;
    const std::string dir = FixtureDir();
    const std::string music = BenchMusic(dir);
    auto mp2 = [&](const char* name, const char* options) {
      const std::string out = dir + "/" + name + ".mp2";
      std::system(("test -s " + out + " || twolame --quiet " + options + " " + music + " " + out).c_str());
      BenchFile f{name, ReadFile(out), {}, 0.0};
      f.frames = Layer2Frames(f.data);
      // Counts each frame as 1152 samples at 44100 Hz, so 1000 frames give about 26.1 seconds.
      f.seconds = double(f.frames.size()) * 1152 / 44100;
      return f;
    };
    v.push_back(mp2("bench-l2-192-stereo", "-b 192 -m s"));
    v.push_back(mp2("bench-l2-128-joint", "-b 128 -m j"));
    v.push_back(mp2("bench-l2-384-stereo", "-b 384 -m s"));
    return v;
  }();
  return files;
}

void BM_Ours(benchmark::State& state) {
  const BenchFile& f = Files()[size_t(state.range(0))];
  auto filters = std::make_unique<TSynthesisFilter[]>(2);
  filters[1].SetChannel(1);
  auto buffer = std::make_unique<TBuffer>(2);
  std::vector<uint8_t> out(TBuffer::kBytesPerChannel * 2);
  for (auto _ : state) {
    // Both filters restart each pass, so every pass decodes the file from the same filter state.
    filters[0].Reset();
    filters[1].Reset();
    // Frames are found inside the timed loop, as libmpg123 parses its input.
    const std::vector<size_t> frames = Layer2Frames(f.data);
    for (size_t i = 0; i < frames.size(); ++i) {
      const size_t pos = frames[i];
      // A frame runs to the next frame's start, or to the end of the data for the last one.
      const size_t end = i + 1 < frames.size() ? frames[i + 1] : f.data.size();
      const uint8_t* p = &f.data[pos];
      Layer12Frame frame;
      frame.layer = 2;
      // Header byte 2 holds the bit-rate index in its top four bits and the sampling index in bits
      // 3-2; byte 3 holds the mode and mode extension in its top four bits.
      frame.bitrate_index = p[2] >> 4;
      frame.sample_rate_index = (p[2] >> 2) & 3;
      frame.mode = p[3] >> 6;
      frame.mode_extension = (p[3] >> 4) & 3;
      // A clear protection bit means a 2-byte CRC follows the 4-byte header, so a 626-byte frame
      // then has a 620-byte body.
      const int crc = (p[1] & 1) ? 0 : 2;
      frame.body = p + 4 + crc;
      frame.body_bytes = int(end - pos) - 4 - crc;
      TLayer12Decoder::Decode(frame, ChannelSelect::Both, &filters[0], &filters[1], *buffer);
      // Draining the buffer after every frame keeps it from filling.
      buffer->Read(out.data(), int(out.size()));
    }
  }
  state.SetLabel(f.name);
  // Audio seconds per iteration as a rate gives how many times faster than real time the decoding
  // runs.
  state.counters["x_realtime"] = benchmark::Counter(f.seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Libmpg123(benchmark::State& state) {
  const BenchFile& f = Files()[size_t(state.range(0))];
  RunLibmpg123(state, f.data, f.name, f.seconds, state.range(1) != 0);
}

BENCHMARK(BM_Ours)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libmpg123)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace testing
}  // namespace ambrel

BENCHMARK_MAIN();
