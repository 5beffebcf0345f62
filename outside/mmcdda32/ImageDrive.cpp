// The disc-image backend: a CUE/BIN image per drive letter, with a door.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <sstream>

#include "CueImage.h"
#include "Drive.h"

namespace cdda {

namespace {

// Serves each drive letter named in the configuration as a drive whose disc is a CUE sheet, with a
// door that the configuration opens and closes. Every open for reading, readiness, status, TOC and
// audio question first runs Refresh, which reads the configuration again (up to 64 KiB), drops the
// loaded CueImage when the door opens or the image path changes, and loads the named sheet when
// none is loaded. A sheet that fails to load leaves a reason on the drive, and Refused copies it
// into a slot shared by the process, so cdda_GetErrorText can report it without a handle.
constexpr size_t kMaxConfigBytes = 64 * 1024;

// An all-blank line becomes empty, which ParseDriveSettings then skips.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Compares ASCII letters without regard to case, and a length mismatch fails at once, so "Open"
// matches "open" but "opened" does not.
bool SameText(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

class ImageDrive : public Drive {
 public:
  // Refresh runs at construction, so Name and Status answer from the current configuration before
  // any Open.
  ImageDrive(std::string configPath, char letter) : config_(std::move(configPath)), letter_(letter) { Refresh(); }

  std::string Name() const override {
    return setting_.Name.empty() ? std::string("Disc image drive ") + letter_ + ":" : setting_.Name;
  }
  char Letter() const override { return letter_; }

  int32_t Open(int32_t mode) override {
    if (mode != CDDA_OPEN_CONTROL && mode != CDDA_OPEN_READ) return CDDA_ERR_PARAM;
    // Opened for control, a drive answers about its disc whatever it is;
    // reading audio from a sheet that was refused fails with the reason.
    if (mode == CDDA_OPEN_READ) {
      Refresh();
      if (!refusal_.empty()) return Refused();
    }
    open_ = true;
    return CDDA_OK;
  }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }

  int32_t Ready() override {
    Refresh();
    // With no disc, an empty refusal means no image or an open door (not ready); a refusal means
    // the sheet was refused, and its reason is published.
    if (disc_) return CDDA_OK;
    return refusal_.empty() ? CDDA_ERR_NOT_READY : Refused();
  }

  int32_t Status() override {
    Refresh();
    // The door is checked first, so an open tray reads as open rather than as merely not ready.
    if (setting_.DoorOpen) return CDDA_MODE_OPEN;
    return disc_ ? CDDA_MODE_STOP : CDDA_MODE_NOT_READY;
  }

  int32_t ReadToc(TMMCDTOC& toc) override {
    if (!open_) return CDDA_ERR_NOT_OPEN;
    // Ready refreshes again, so a door opened since Open makes the read fail instead of using a
    // disc that was dropped.
    if (const int32_t rc = Ready(); rc != CDDA_OK) return rc;
    std::memset(&toc, 0, sizeof toc);
    const auto& tracks = disc_->Tracks();
    // Tracks beyond CDDA_MAX_TRACKS are left out, and Count gives how many entries were filled.
    const int n = int(std::min<size_t>(tracks.size(), CDDA_MAX_TRACKS));
    for (int i = 0; i < n; ++i) {
      TMMCDTrackEntry& e = toc.Tracks[i];
      e.TrackNumber = uint32_t(tracks[size_t(i)].Number);
      // The lead-in is added back to give the disc address. PackMsf of 4650 frames gives minute 1,
      // second 62 % 60 = 2 and frame 0, packed as 0x000201.
      e.StartMsf = PackMsf(tracks[size_t(i)].StartSector + CDDA_LEADIN_FRAMES);
      e.LengthMsf = PackMsf(tracks[size_t(i)].Sectors);
      e.TrackType = tracks[size_t(i)].Audio ? CDDA_TRACK_AUDIO : CDDA_TRACK_DATA;
    }
    toc.Count = n;
    return CDDA_OK;
  }

  int32_t ReadAudio(uint8_t* dest, int32_t sector, int32_t count) override {
    if (!open_) return CDDA_ERR_NOT_OPEN;
    if (const int32_t rc = Ready(); rc != CDDA_OK) return rc;
    switch (disc_->ReadAudio(sector, count, dest)) {
      case CueImage::ReadOk: return CDDA_OK;
      case CueImage::ReadOutOfRange: return CDDA_ERR_RANGE;
      case CueImage::ReadNotAudio: return CDDA_ERR_NOT_AUDIO;
      // ReadIoError and any other result become a read failure.
      default: return CDDA_ERR_READ;
    }
  }

  // An image has no tray to lock, so the call only requires an open drive.
  int32_t Lock(bool) override { return open_ ? CDDA_OK : CDDA_ERR_NOT_OPEN; }
  int32_t StopAudio() override { return CDDA_OK; }

 private:

  // Takes up the configuration as it is now: an opened door or another
  // image drops the disc; a closed door with an image loads it.
  void Refresh() {
    std::string text;
    ImageDriveSetting now;
    now.Letter = letter_;
    if (ReadSmallFile(config_, text, kMaxConfigBytes)) {
      for (const ImageDriveSetting& s : ParseDriveSettings(text))
        if (s.Letter == letter_) now = s;
    }
    // An unreadable or oversized configuration, or one with no section for this letter, leaves now
    // with no image, so a loaded disc is dropped as well.
    if (now.DoorOpen || now.Image != setting_.Image) disc_.reset();
    setting_ = now;
    // The refusal is rebuilt on every call, and a refused sheet leaves no disc, so it is loaded
    // again each time and a corrected sheet is taken up at the next question.
    refusal_.clear();
    if (!disc_ && !now.DoorOpen && !now.Image.empty()) {
      auto disc = std::make_unique<CueImage>();
      std::string error;
      if (disc->Load(now.Image, error)) {
        disc_ = std::move(disc);
      } else {
        refusal_ = std::string(1, letter_) + ": " + now.Image + ": " + error;
      }
    }
  }

  // The code of a refused sheet; its reason becomes that code's text.
  int32_t Refused() const {
    NoteImageRefusal(refusal_);
    return CDDA_ERR_IMAGE;
  }

  std::string config_;
  char letter_;
  ImageDriveSetting setting_;
  std::unique_ptr<CueImage> disc_;
  std::string refusal_;  // why the sheet in the drive cannot be played; empty when it can
  bool open_ = false;
};

}  // namespace

namespace {
// Shared by every handle and drive of the process and guarded by the mutex, so noting and reading
// the text never overlap.
std::mutex refusalLock;
std::string lastRefusal;
}  // namespace

void NoteImageRefusal(const std::string& reason) {
  std::lock_guard<std::mutex> hold(refusalLock);
  lastRefusal = reason;
}

std::string LastImageRefusal() {
  std::lock_guard<std::mutex> hold(refusalLock);
  return lastRefusal;
}

// Keeps one entry per section named by a single letter, upper-cased; a repeated section adds to
// the first entry, and later keys overwrite earlier ones. Keys before any valid section, lines
// without '=', comments and unknown keys are skipped.
std::vector<ImageDriveSetting> ParseDriveSettings(const std::string& iniText) {
  std::vector<ImageDriveSetting> out;
  std::istringstream in(iniText);
  std::string line;
  ImageDriveSetting* current = nullptr;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      current = nullptr;
      // Takes the text between '[' and the first ']', or to the end of the line; in "[ d ]" the
      // ']' is at 4, so substr(1, 3) gives " d ", which trims to "d".
      const std::string name = Trim(line.substr(1, line.find(']') == std::string::npos ? std::string::npos
                                                                                        : line.find(']') - 1));
      if (name.size() != 1 || !std::isalpha(static_cast<unsigned char>(name[0]))) continue;
      const char letter = char(std::toupper(static_cast<unsigned char>(name[0])));
      auto it = std::find_if(out.begin(), out.end(), [&](const ImageDriveSetting& s) { return s.Letter == letter; });
      if (it == out.end()) {
        out.push_back({});
        out.back().Letter = letter;
        current = &out.back();
      } else {
        current = &*it;
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (!current || eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    if (SameText(key, "Image")) current->Image = value;
    else if (SameText(key, "Door")) current->DoorOpen = SameText(value, "open");
    else if (SameText(key, "Name")) current->Name = value;
  }
  // Sorted by letter, so the order does not depend on the order of sections in the text.
  std::sort(out.begin(), out.end(), [](const ImageDriveSetting& a, const ImageDriveSetting& b) { return a.Letter < b.Letter; });
  return out;
}

std::unique_ptr<Drive> MakeImageDrive(const std::string& configPath, char letter) {
  return std::make_unique<ImageDrive>(configPath, letter);
}

}  // namespace cdda
