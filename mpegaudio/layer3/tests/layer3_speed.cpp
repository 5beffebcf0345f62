// Decoding speed of the decoder core on one file, for builds without Google
// Benchmark (the Windows build under wine): layer3_speed <file.mp3> [runs]
// prints how many times faster than real time the file decodes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "frame_walker.h"

using namespace ambrel;
using namespace ambrel::testing;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: layer3_speed <file.mp3> [runs]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
  const std::vector<uint8_t> data = ReadFile(argv[1]);
  const std::vector<size_t> frames = FindFrames(data);
  if (frames.empty()) {
    std::fprintf(stderr, "no frames in %s\n", argv[1]);
    return 1;
  }
  auto decoder = std::make_unique<TLayer3Decoder>();
  auto filters = std::make_unique<TSynthesisFilter[]>(2);
  filters[1].SetChannel(1);
  FrameHeader first;
  ParseHeader(&data[frames[0]], first);
  auto buffer = std::make_unique<TBuffer>(first.mode == 3 ? 1 : 2);
  std::vector<uint8_t> out(2 * TBuffer::kBytesPerChannel);
  double best = 1e30;
  long long bytes = 0;
  for (int run = 0; run < runs; ++run) {
    decoder->Reset();
    filters[0].Reset();
    filters[1].Reset();
    bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (size_t pos : frames) {
      FrameHeader h;
      ParseHeader(&data[pos], h);
      decoder->Decode(ToLayer3Frame(&data[pos], h), ChannelSelect::Both, &filters[0],
                      buffer->Channels() == 2 ? &filters[1] : nullptr, *buffer);
      bytes += buffer->Read(out.data(), int(out.size()));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds < best) best = seconds;
  }
  const double audio = double(bytes) / (2.0 * buffer->Channels() * first.sample_rate);
  std::printf("%s: %.2f s of audio, best of %d runs %.3f ms, %.0f times real time\n", argv[1], audio,
              runs, best * 1e3, audio / best);
  return 0;
}
