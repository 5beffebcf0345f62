// Decoding speed of Ambrel32 beside libmpg123, both timed the same way: the
// file is opened by name and read to its end as 16-bit PCM, frame search and
// parsing included. Ours and each libmpg123 decoder take turns round by
// round, in an order that alternates, so that a busy machine slows all of
// them alike; the minimum and the median of the rounds are reported, and the
// mean thread CPU time.
//
//   mpeg_bench [-r rounds] file...
//
// Natively the decoders are ours (linked) and libmpg123's (generic, and the
// optimised ones this processor has). The Windows build loads Ambrel32.dll
// by name and times ours only; mpegaudio/tests/bench.sh sets the two side by
// side.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mpegaudio.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <mpg123.h>
#include <time.h>
#endif

namespace {

// The exports a player uses to decode a file.
struct Ambrel32 {
  PFN_mpeg_Init Init = nullptr;
  PFN_mpeg_Done Done = nullptr;
  PFN_mpeg_SetFileName SetFileName = nullptr;
  PFN_mpeg_OpenFile OpenFile = nullptr;
  PFN_mpeg_ReadDataBytes ReadDataBytes = nullptr;
  PFN_mpeg_GetDone GetDone = nullptr;
  PFN_mpeg_CloseFile CloseFile = nullptr;

  bool Load() {
#ifdef _WIN32
    HMODULE dll = LoadLibraryW(L"Ambrel32.dll");
    if (dll == nullptr) return false;
    Init = reinterpret_cast<PFN_mpeg_Init>(reinterpret_cast<void*>(GetProcAddress(dll, "mpeg_Init")));
    Done = reinterpret_cast<PFN_mpeg_Done>(reinterpret_cast<void*>(GetProcAddress(dll, "mpeg_Done")));
    SetFileName = reinterpret_cast<PFN_mpeg_SetFileName>(
        reinterpret_cast<void*>(GetProcAddress(dll, "mpeg_SetFileName")));
    OpenFile = reinterpret_cast<PFN_mpeg_OpenFile>(reinterpret_cast<void*>(GetProcAddress(dll, "mpeg_OpenFile")));
    ReadDataBytes = reinterpret_cast<PFN_mpeg_ReadDataBytes>(
        reinterpret_cast<void*>(GetProcAddress(dll, "mpeg_ReadDataBytes")));
    GetDone = reinterpret_cast<PFN_mpeg_GetDone>(reinterpret_cast<void*>(GetProcAddress(dll, "mpeg_GetDone")));
    CloseFile = reinterpret_cast<PFN_mpeg_CloseFile>(reinterpret_cast<void*>(GetProcAddress(dll, "mpeg_CloseFile")));
#else
    Init = mpeg_Init;
    Done = mpeg_Done;
    SetFileName = mpeg_SetFileName;
    OpenFile = mpeg_OpenFile;
    ReadDataBytes = mpeg_ReadDataBytes;
    GetDone = mpeg_GetDone;
    CloseFile = mpeg_CloseFile;
#endif
    return Init && Done && SetFileName && OpenFile && ReadDataBytes && GetDone && CloseFile;
  }
};

constexpr int kChunk = 1 << 16;

// Bytes of PCM our library gives for the file; -1 on failure.
long long DecodeOurs(const Ambrel32& api, const std::string& path, std::vector<uint8_t>& out) {
  int32_t error = 0;
  HMPEG h = api.Init(&error, nullptr, nullptr);
  if (h == nullptr) return -1;
  long long bytes = -1;
  if (api.SetFileName(h, path.c_str()) == 0 && api.OpenFile(h) == 0) {
    bytes = 0;
    while (!api.GetDone(h)) {
      const int32_t n = api.ReadDataBytes(h, out.data(), kChunk);
      if (n <= 0) break;
      bytes += n;
    }
    api.CloseFile(h);
  }
  api.Done(&h);
  return bytes;
}

#ifndef _WIN32
// Bytes of PCM libmpg123's decoder gives for the file; -1 on failure.
long long DecodePeer(const char* decoder, const std::string& path, std::vector<uint8_t>& out) {
  int error = 0;
  mpg123_handle* mh = mpg123_new(decoder, &error);
  if (mh == nullptr) return -1;
  mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  long long bytes = -1;
  if (mpg123_open(mh, path.c_str()) == MPG123_OK) {
    bytes = 0;
    for (;;) {
      size_t done = 0;
      const int r = mpg123_read(mh, out.data(), kChunk, &done);
      bytes += static_cast<long long>(done);
      if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
    }
    mpg123_close(mh);
  }
  mpg123_delete(mh);
  return bytes;
}
#endif

// CPU time used by this thread so far. Wine counts it in clock ticks (10 ms),
// too coarse for one round but good for the sum of many.
double ThreadCpu() {
#ifdef _WIN32
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  auto seconds = [](const FILETIME& t) {
    return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
  };
  return seconds(kernel) + seconds(user);
#else
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
#endif
}

// The clock of one round: the thread's CPU time where it is fine enough,
// else (wine) wall time.
double Now() {
#ifdef _WIN32
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return double(count.QuadPart) / double(frequency.QuadPart);
#else
  return ThreadCpu();
#endif
}

struct Contender {
  std::string name;
  std::function<long long(const std::string&, std::vector<uint8_t>&)> decode;
  std::vector<double> seconds;
  double cpu = 0.0;  // thread CPU time of all rounds
  long long bytes = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 30;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else
      files.push_back(argv[i]);
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: mpeg_bench [-r rounds] file...\n");
    return 2;
  }
  static Ambrel32 api;
  if (!api.Load()) {
    std::fprintf(stderr, "Ambrel32 not found\n");
    return 1;
  }
  std::vector<Contender> contenders;
  contenders.push_back({"ours", [](const std::string& p, std::vector<uint8_t>& o) { return DecodeOurs(api, p, o); }, {}, 0});
#ifndef _WIN32
  mpg123_init();
  for (const char** d = mpg123_decoders(); *d != nullptr; ++d) {
    const std::string name = *d;
    if (name.find("dither") != std::string::npos) continue;
    // Only the decoders this processor runs.
    bool supported = false;
    for (const char** s = mpg123_supported_decoders(); *s != nullptr; ++s) supported |= name == *s;
    if (!supported) continue;
    contenders.push_back({"libmpg123 " + name,
                          [name](const std::string& p, std::vector<uint8_t>& o) { return DecodePeer(name.c_str(), p, o); },
                          {}, 0});
  }
#endif

  std::vector<uint8_t> out(kChunk);
  std::printf("%-24s %-18s %7s %8s %9s %8s %7s %7s %7s\n", "file", "decoder", "PCM MB", "min ms",
              "median ms", "mean CPU", "min/x", "med/x", "CPU/x");
  for (const std::string& file : files) {
    for (Contender& c : contenders) {
      c.seconds.clear();
      c.bytes = c.decode(file, out);  // warms the file cache and the code
    }
    for (int round = 0; round < rounds; ++round) {
      // Forwards in even rounds, backwards in odd ones.
      for (size_t k = 0; k < contenders.size(); ++k) {
        Contender& c = contenders[round % 2 ? contenders.size() - 1 - k : k];
        const double cpu = ThreadCpu();
        const double start = Now();
        c.decode(file, out);
        c.seconds.push_back(Now() - start);
        c.cpu += ThreadCpu() - cpu;
      }
    }
    const std::string base = file.substr(file.find_last_of("/\\") + 1);
    const double our_min = *std::min_element(contenders[0].seconds.begin(), contenders[0].seconds.end());
    const double our_median = Median(contenders[0].seconds);
    const double our_cpu = contenders[0].cpu;
    for (const Contender& c : contenders) {
      const double min = *std::min_element(c.seconds.begin(), c.seconds.end());
      const double median = Median(c.seconds);
      // The last three columns: ours divided by this decoder.
      std::printf("%-24s %-18s %7.2f %8.2f %9.2f %8.2f %7.3f %7.3f %7.3f\n", base.c_str(), c.name.c_str(),
                  double(c.bytes) / 1e6, min * 1e3, median * 1e3, c.cpu / rounds * 1e3, our_min / min,
                  our_median / median, our_cpu / c.cpu);
    }
  }
  return 0;
}
