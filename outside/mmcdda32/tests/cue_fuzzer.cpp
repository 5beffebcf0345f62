// Cue sheets of any shape, in any encoding, loaded from a file (as a drive
// loads them: its size, its encoding, then its lines) beside two files: a
// raw BIN file of 40 sectors, and a WAVE file whose header is part of the
// input, followed by 20 sectors of samples. What was accepted must
// be a table of contents that holds together, and every sector of it must
// read back (silence, samples, or a refusal for a data sector), never
// failing as if a file were missing or cut short.
//
// Input: byte 0: n, the length of the WAVE file's header; the next n bytes:
// the header (a RIFF file up to its data, whatever it says); the rest: the
// sheet, which may name "disc.bin" and "track.wav".
//
// A sheet that ends in the 7 bytes "#GROW" g f stands for a large one, at
// the reader's caps on a sheet (256 KiB of text; a file of twice that and a
// byte-order mark): the sheet before the marker, its last f + 1 bytes (say,
// a REM line) repeated until it is (1 + g % 4) * 128 KiB + g / 4 - 32 bytes
// long. One over the file's cap is refused as too large; so is one of plain
// ASCII text over the text's cap, and never one at it or under it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CueImage.h"
#include "fuzz_files.h"

namespace {

constexpr int32_t kBinSectors = 40;
constexpr int32_t kWaveSectors = 20;
constexpr size_t kSheetTextCap = 256 * 1024;
constexpr size_t kSheetFileCap = 2 * kSheetTextCap + 3;
constexpr char kGrow[] = "#GROW";
constexpr size_t kGrowBytes = sizeof kGrow - 1 + 2;

// The large sheet that a sheet ending in the marker stands for (see the
// top); false for any other sheet, which stays as it is.
bool Grow(std::string& sheet) {
  if (sheet.size() < kGrowBytes || sheet.compare(sheet.size() - kGrowBytes, kGrowBytes - 2, kGrow) != 0) return false;
  const uint8_t g = uint8_t(sheet[sheet.size() - 2]), f = uint8_t(sheet[sheet.size() - 1]);
  sheet.resize(sheet.size() - kGrowBytes);
  const size_t length = (1 + g % 4) * 128 * 1024 + g / 4 - 32;
  const std::string filler = sheet.substr(sheet.size() - std::min<size_t>(size_t(f) + 1, sheet.size()));
  if (filler.empty()) return true;
  sheet.resize(sheet.size() - filler.size());
  sheet.reserve(length + filler.size());
  while (sheet.size() < length) sheet += filler;
  sheet.resize(length);
  return true;
}

bool PlainAscii(const std::string& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c > 0 && uint8_t(c) < 0x80; });
}

const std::string& Folder() {
  static const std::string folder = [] {
    const std::string dir = fuzzfiles::Folder() + "/";
    fuzzfiles::WriteAll(dir + "disc.bin", std::string(size_t(kBinSectors) * 2352, '\x11'));
    return dir;
  }();
  return folder;
}

void CheckTracks(cdda::CueImage& image) {
  const std::vector<cdda::ImageTrack>& tracks = image.Tracks();
  if (tracks.empty() || image.LeadoutSector() > 99 * 60 * 75) abort();
  for (size_t i = 0; i < tracks.size(); ++i) {
    const cdda::ImageTrack& t = tracks[i];
    if (t.Number < 1 || t.Number > 99 || t.Sectors < 1 || t.StartSector < 0) abort();
    if (i > 0 && (t.Number != tracks[i - 1].Number + 1 || t.StartSector != tracks[i - 1].StartSector + tracks[i - 1].Sectors))
      abort();
  }
  if (tracks.back().StartSector + tracks.back().Sectors != image.LeadoutSector()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t headerBytes = std::min<size_t>(data[0], size - 1);
  std::string wave(reinterpret_cast<const char*>(data + 1), headerBytes);
  for (size_t i = 0; i < size_t(kWaveSectors) * 2352; ++i) wave += char(i * 7 + 3);
  if (!fuzzfiles::WriteAll(Folder() + "track.wav", wave)) return 0;
  std::string sheet(reinterpret_cast<const char*>(data + 1 + headerBytes), size - 1 - headerBytes);
  const bool grown = Grow(sheet);

  if (!fuzzfiles::WriteAll(Folder() + "sheet.cue", sheet)) return 0;

  cdda::CueImage image;
  std::string error;
  const bool loaded = image.Load(Folder() + "sheet.cue", error);
  const bool tooLarge = !loaded && error.find(" is too large ") != std::string::npos;
  if (grown && sheet.size() > kSheetFileCap && !tooLarge) abort();
  if (grown && PlainAscii(sheet) && tooLarge != (sheet.size() > kSheetTextCap)) abort();
  if (!loaded) {
    if (error.empty()) abort();
    return 0;
  }
  CheckTracks(image);
  std::vector<uint8_t> buf(size_t(8) * 2352);
  for (int32_t s = 0; s < image.LeadoutSector() && s < 4000; s += 8) {
    const int32_t n = std::min<int32_t>(8, image.LeadoutSector() - s);
    const cdda::CueImage::ReadResult r = image.ReadAudio(s, n, buf.data());
    if (r != cdda::CueImage::ReadOk && r != cdda::CueImage::ReadNotAudio) abort();
  }
  return 0;
}
