// The player panel's figures: the time display, the volume steps, where a
// skip or a click on the position bar takes each kind of source, the
// position bar, the track information and the popup menu's state.
// Portable: no Windows.
#pragma once

#include <cstdint>
#include <string>

namespace dovrel {

// ---- the time display "mm:ss"

struct TimeDigits {
  int minutes = 0, seconds = 0;
};
// Minutes (hours dropped) and seconds of a position; 00:00 below 1 ms.
TimeDigits TimeOf(int32_t ms);

// What the time digits last showed, so that a digit is written only when
// it changes.
class TimeLeds {
 public:
  uint16_t LastMin = 0, LastSec = 0;
  struct Writes {
    bool minutes = false, seconds = false;
  };
  // The digit groups to write for `ms`; remembers them as written.
  Writes Show(int32_t ms);
};

// ---- the volume buttons

// One step of the wave device's volume (left channel in the low word, right
// in the high word): each channel up or down by a sixth of itself and 6,
// within 0 .. 65535.
uint32_t VolumeStep(uint32_t volume, bool up);

// ---- skips, seeks and the position bar, per source kind

enum class SourceKind { None, Mpeg, Wave, CD };

// Where the open track stands, in its source's own units: MPEG frames of
// `frameTime` ms, WAV milliseconds, or CD sectors (75 a second) counted from
// the track's first sector. `position` is the source's reading position,
// which runs ahead of what is heard by the buffers on their way.
struct TrackClock {
  SourceKind kind = SourceKind::None;
  int32_t length = 0;
  int32_t position = 0;
  int32_t frameTime = 0;  // MPEG only
};

// A move of the playing position.
struct TrackMove {
  bool pastEnd = false;   // beyond the track's end: stop, and the next entry follows
  int32_t target = 0;     // where to, in the source's units
  int32_t fallback = 0;   // where to go back to when the source refuses the target
};

// One skip: 5 s in whole MPEG frames, 5000 ms of a WAV file, 750 sectors
// (10 s) of a CD track.
int32_t SkipStep(const TrackClock& clock);
// A skip back or forward from the heard position `playPos` (ms); forward
// beyond the track's end when the target is.
TrackMove SkipMove(const TrackClock& clock, int32_t playPos, bool forward);
// A click `offset` pixels into a bar of `span` pixels; a click left of the
// bar's inner edge goes to the start.
TrackMove ClickMove(const TrackClock& clock, int offset, int span);
// The heard position (ms) at a position in the source's units; whole
// seconds for a CD.
int32_t PlayPosAt(const TrackClock& clock, int32_t position);
// The position bar, in percent of the track.
int BarPercent(const TrackClock& clock, int32_t playPos);

// ---- the track information

// What the title and the format displays show.
struct TrackInfo {
  bool timeOn = false;
  std::wstring title = L"NO File";
  bool rateOn = false;
  int rate = 0;  // kHz
  bool layerShown = false, layer2Shown = false;
  std::wstring layer, layer2;  // layer2 empty: keeps its text
  bool modeOn = false, stereo = true;
  bool bitRateOn = false;
  int bitRate = 0;            // kbit/s, or bits per sample
  std::wstring bitRateLabel;  // empty: keeps its text
  bool clearList = false;     // nothing open: the play list is emptied
};

// An MPEG file: `mode` 0 stereo, 1 joint stereo, 2 dual channel, 3 single
// channel; `bitRate` 0 for a variable bit rate; `playBackRate` in Hz.
TrackInfo MpegTrackInfo(int index, int count, const std::wstring& path, int layer, int mode, int bitRate,
                        int playBackRate);
TrackInfo WaveTrackInfo(int index, int count, const std::wstring& path, int sampleRate, bool stereo, int bits);
// A CD track; `artist` and `trackTitle` from the disc database, both empty
// when it has no titles for the disc.
TrackInfo CDTrackInfo(int index, int count, const std::wstring& entry, const std::wstring& artist,
                      const std::wstring& trackTitle);
TrackInfo NoTrackInfo();

// ---- the panel's popup menu

struct PopupState {
  bool previousNext = false;  // Previous1, Next1
  bool pauseStop = false;     // Pause1, Stop1
  bool first = false;         // the hidden first item
  const wchar_t* playCaption = L"";
  const wchar_t* pauseCaption = L"";
};
PopupState PlayerPopup(bool playing, bool paused, int entries);

}  // namespace dovrel
