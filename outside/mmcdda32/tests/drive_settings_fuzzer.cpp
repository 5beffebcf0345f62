// MMCDDA32's drive configuration (MMCDDA32.INI) of any shape: it gives at
// most one drive a letter, A to Z in order, its values without blanks
// around them; written out again, the drives read back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Drive.h"

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool Trimmed(const std::string& v) { return v.empty() || (!Blank(v.front()) && !Blank(v.back())); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<cdda::ImageDriveSetting> drives =
      cdda::ParseDriveSettings(std::string(reinterpret_cast<const char*>(data), size));
  std::string again;
  char last = 0;
  for (const cdda::ImageDriveSetting& d : drives) {
    if (d.Letter < 'A' || d.Letter > 'Z' || d.Letter <= last) abort();
    last = d.Letter;
    if (!Trimmed(d.Image) || !Trimmed(d.Name)) abort();
    again += std::string("[") + d.Letter + "]\nImage=" + d.Image + "\nDoor=" + (d.DoorOpen ? "open" : "closed") +
             "\nName=" + d.Name + "\n";
  }
  const std::vector<cdda::ImageDriveSetting> back = cdda::ParseDriveSettings(again);
  if (back.size() != drives.size()) abort();
  for (size_t i = 0; i < back.size(); ++i) {
    if (back[i].Letter != drives[i].Letter || back[i].Image != drives[i].Image ||
        back[i].DoorOpen != drives[i].DoorOpen || back[i].Name != drives[i].Name)
      abort();
  }
  return 0;
}
