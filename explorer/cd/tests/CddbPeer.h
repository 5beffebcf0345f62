// Shared by the disc-database tests under wine: the ports of our peer, which
// the test fixture started on the host, and discs made of track lengths.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "cd/CddbClient.h"

namespace cddbpeer {

// The peer's ports by mode, from the file named by CDDB_PEER_PORTS (a host
// path, reached through wine's drive Z:).
inline std::map<std::string, int> Ports() {
  std::map<std::string, int> ports;
  const char* file = getenv("CDDB_PEER_PORTS");
  if (!file) return ports;
  std::string path = std::string("Z:") + file;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return ports;
  char mode[64];
  int port;
  while (fscanf(f, "%63s %d", mode, &port) == 2) ports[mode] = port;
  fclose(f);
  return ports;
}

// A drive whose disc is ready and whose table of contents is `toc`.
class Disc : public TCDDBDisc {
 public:
  bool ready = true, tocOk = true;
  std::vector<dovrel::cddb::TocTrack> toc;
  bool DeviceReady() override { return ready; }
  bool ReadTOC(std::vector<dovrel::cddb::TocTrack>& out) override {
    out = toc;
    return tocOk;
  }
};

// Audio tracks of the given lengths (frames), back to back from 00:02:00.
inline std::vector<dovrel::cddb::TocTrack> Tracks(std::initializer_list<uint32_t> lengths) {
  std::vector<dovrel::cddb::TocTrack> toc;
  uint32_t start = 150;
  for (uint32_t len : lengths) {
    toc.push_back({start, len, true});
    start += len;
  }
  return toc;
}

}  // namespace cddbpeer
