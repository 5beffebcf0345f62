// Prints the disc id of each table of contents given on standard input, one
// disc a line: "start:length:a" or "start:length:d" (audio or data) per
// track, in frames. The check beside it compares them with libdiscid.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "cd/CddbCore.h"

int main() {
  using namespace dovrel::cddb;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::vector<TocTrack> toc;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      TocTrack t;
      char kind = 'a';
      if (std::sscanf(word.c_str(), "%u:%u:%c", &t.start, &t.length, &kind) != 3) return 2;
      t.audio = kind == 'a';
      toc.push_back(t);
    }
    std::cout << DiscIdHex(ComputeDiscKey(toc).id) << "\n";
  }
  return 0;
}
