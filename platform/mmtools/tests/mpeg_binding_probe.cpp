// Loads the decoder library beside this program, as the explorer does, and
// reports on standard output what happened: the answers of two loads, the
// boxes shown and the decoder object's error.
#include <cstdio>

#include "mmtools/mmmpeg.h"
#include "vcl/dialogs.h"

int main() {
  TRecordingResponder boxes;
  TResponderScope scope(&boxes);
  bool first = LoadMpegLibrary();
  bool second = LoadMpegLibrary();
  std::printf("load=%d,%d\n", first ? 1 : 0, second ? 1 : 0);
  try {
    TMMMpeg mpeg;
    std::printf("object=made\n");
    std::printf("check=%d\n", CheckMpegFile(L"C:\\nothing.mp3") ? 1 : 0);
  } catch (const EMMMpegError& e) {
    std::printf("object=%s\n", WideToUtf8(e.Message()).c_str());
  }
  for (const auto& box : boxes.Boxes) std::printf("box=%s|%u\n", WideToUtf8(box.Text).c_str(), box.Flags);
  return 0;
}
