// Decoding speed of the decoder core beside libmpg123 on the same files.
// Run: bin/layer3_bench (files are made with sox, lame and espeak-ng in the
// build folder on first use). The ratio counter is ours / libmpg123 time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "libmpg123_bench.h"
#include "reference.h"

namespace ambrel {
namespace testing {
namespace {

struct BenchFile {
  const char* name;
  std::string path;
  std::vector<uint8_t> data;
  std::vector<size_t> frames;
  double seconds = 0.0;
};

BenchFile Load(const char* name, const std::string& path) {
  BenchFile f{name, path, ReadFile(path), {}, 0.0};
  f.frames = FindFrames(f.data);
  const Pcm pcm = DecodeWithCore(f.data);
  f.seconds = double(pcm.samples.size()) / pcm.channels / pcm.sample_rate;
  return f;
}

std::vector<BenchFile>& Files() {
  static std::vector<BenchFile> files = [] {
    std::vector<BenchFile> v;
    const std::string dir = FixtureDir();
    const std::string music = BenchMusic(dir);
    const std::string speech = dir + "/bench-speech.wav";
    std::system(("test -s " + speech +
                 " || espeak-ng -w " + speech +
                 " 'The player keeps its files in six folders and is reached over USB. "
                 "It records speech in three qualities and plays it back with sixteen effects. "
                 "Copy the music, delete the old recordings and format the memory when it is full.'")
                    .c_str());
    auto mp3 = [&](const char* name, const std::string& wav, const char* options) {
      const std::string out = dir + "/" + name + ".mp3";
      std::system(("test -s " + out + " || lame --quiet -t " + options + " " + wav + " " + out).c_str());
      return out;
    };
    v.push_back(Load("music-cbr128", mp3("bench-music-cbr128", music, "-b 128")));
    v.push_back(Load("music-vbr2", mp3("bench-music-vbr2", music, "-V 2")));
    v.push_back(Load("music-cbr320", mp3("bench-music-cbr320", music, "-b 320")));
    v.push_back(Load("speech-22k-mono", mp3("bench-speech", speech, "-b 32 --resample 22.05")));
    return v;
  }();
  return files;
}

void DecodeOurs(const BenchFile& f, TLayer3Decoder& decoder, TSynthesisFilter* filters,
                TBuffer& buffer, uint8_t* out) {
  decoder.Reset();
  filters[0].Reset();
  filters[1].Reset();
  // Frames are found inside the timed loop, as libmpg123 parses its input.
  for (size_t pos : FindFrames(f.data)) {
    FrameHeader h;
    ParseHeader(&f.data[pos], h);
    const Layer3Frame frame = ToLayer3Frame(&f.data[pos], h);
    decoder.Decode(frame, ChannelSelect::Both, &filters[0],
                   buffer.Channels() == 2 ? &filters[1] : nullptr, buffer);
    buffer.Read(out, TBuffer::kBytesPerChannel * 2);
  }
}

void BM_Ours(benchmark::State& state) {
  const BenchFile& f = Files()[state.range(0)];
  auto decoder = std::make_unique<TLayer3Decoder>();
  auto filters = std::make_unique<TSynthesisFilter[]>(2);
  filters[1].SetChannel(1);
  FrameHeader h;
  ParseHeader(&f.data[f.frames[0]], h);
  auto buffer = std::make_unique<TBuffer>(h.mode == 3 ? 1 : 2);
  std::vector<uint8_t> out(TBuffer::kBytesPerChannel * 2);
  for (auto _ : state) DecodeOurs(f, *decoder, filters.get(), *buffer, out.data());
  state.SetLabel(f.name);
  state.counters["x_realtime"] = benchmark::Counter(f.seconds * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Libmpg123(benchmark::State& state) {
  const BenchFile& f = Files()[state.range(0)];
  RunLibmpg123(state, f.data, f.name, f.seconds, state.range(1) != 0);
}

BENCHMARK(BM_Ours)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libmpg123)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace testing
}  // namespace ambrel

BENCHMARK_MAIN();
