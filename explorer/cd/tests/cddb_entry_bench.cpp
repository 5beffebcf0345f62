// How long the disc-database client takes to parse a "cddb read" entry of
// about 250 KiB with 17,801 TTITLE lines (the window thread waits for it).
// Run by hand:
//   build/native/bin/cddb_entry_bench
#include <chrono>
#include <cstdio>

#include "cd/CddbCore.h"
#include "cddb_long_entry.h"

int main() {
  using cddbtest::LongEntryShape;
  const struct {
    const char* name;
    LongEntryShape shape;
  } shapes[] = {{"one line per track", LongEntryShape::OneLinePerTrack},
                {"99 tracks over many lines", LongEntryShape::ManyLinesPerTrack}};
  for (const auto& s : shapes) {
    const std::string reply = cddbtest::LongEntry(s.shape);
    dovrel::cddb::Entry entry;
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
      const auto t0 = std::chrono::steady_clock::now();
      dovrel::cddb::ParseEntry(reply, entry);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
      if (took.count() < best) best = took.count();
    }
    std::printf("%-26s %7zu bytes, %zu titles: %.4f s (best of 3)\n", s.name, reply.size(),
                entry.TrackTitles.size(), best);
  }
  return 0;
}
