#include "player/PlayerFigures.h"

#include <algorithm>

#include "player/PlayList.h"
#include "player/ScrollGeometry.h"

namespace dovrel {

TimeDigits TimeOf(int32_t ms) {
  if (ms < 1) return {};
  return {(ms / 60000) % 60, (ms % 60000) / 1000};
}

TimeLeds::Writes TimeLeds::Show(int32_t ms) {
  const TimeDigits t = TimeOf(ms);
  Writes w;
  w.seconds = t.seconds != LastSec;
  w.minutes = t.minutes != LastMin;
  LastSec = uint16_t(t.seconds);
  LastMin = uint16_t(t.minutes);
  return w;
}

uint32_t VolumeStep(uint32_t volume, bool up) {
  // Signed arithmetic: a step down from below 6 must reach 0, not wrap.
  auto step = [up](uint32_t word) {
    const int32_t v = int32_t(word & 0xFFFF);
    const int32_t next = up ? v + v / 6 + 6 : v - v / 6 - 6;
    return uint32_t(std::clamp(next, 0, 65535));
  };
  return step(volume) | step(volume >> 16) << 16;
}

namespace {

constexpr int32_t kSkipMs = 5000;
constexpr int32_t kCDSkipSectors = 750;
constexpr int32_t kSectorsPerSecond = 75;

}  // namespace

int32_t SkipStep(const TrackClock& c) {
  switch (c.kind) {
    case SourceKind::Mpeg: return c.frameTime > 0 ? kSkipMs / c.frameTime : 0;
    case SourceKind::Wave: return kSkipMs;
    case SourceKind::CD: return kCDSkipSectors;
    case SourceKind::None: break;
  }
  return 0;
}

TrackMove SkipMove(const TrackClock& c, int32_t playPos, bool forward) {
  const int32_t step = SkipStep(c);
  TrackMove m;
  int32_t heard = 0;  // the heard position in the source's units
  switch (c.kind) {
    case SourceKind::Mpeg: heard = c.frameTime > 0 ? playPos / c.frameTime : 0; break;
    case SourceKind::Wave: heard = playPos; break;
    // The reader copies ahead of the output; the Part moves from its sector.
    case SourceKind::CD: heard = c.position; break;
    case SourceKind::None: return m;
  }
  m.fallback = heard;
  m.target = forward ? heard + step : std::max(heard - step, 0);
  // Past the end from what is heard: the source reads ahead by the
  // buffers on their way (8 s of an 8 kHz file), which must not cut the
  // track short.
  m.pastEnd = forward && m.target > c.length;
  return m;
}

TrackMove ClickMove(const TrackClock& c, int offset, int span) {
  TrackMove m;
  if (c.kind == SourceKind::None) return m;
  m.fallback = c.position;
  m.target = std::max(MulDivRound(offset, c.length, span), 0);
  // An MPEG file has no frame at its length; a WAV file or a CD track may
  // be played from its very end.
  m.pastEnd = c.kind == SourceKind::Mpeg ? m.target >= c.length : m.target > c.length;
  return m;
}

int32_t PlayPosAt(const TrackClock& c, int32_t position) {
  switch (c.kind) {
    case SourceKind::Mpeg: return position * c.frameTime;
    case SourceKind::Wave: return position;
    case SourceKind::CD: return position / kSectorsPerSecond * 1000;
    case SourceKind::None: break;
  }
  return 0;
}

int BarPercent(const TrackClock& c, int32_t playPos) {
  switch (c.kind) {
    case SourceKind::Mpeg: return c.frameTime > 0 ? MulDivRound(playPos / c.frameTime, 100, c.length) : 0;
    case SourceKind::Wave: return MulDivRound(playPos, 100, c.length);
    case SourceKind::CD: return MulDivRound(c.position, 100, c.length);
    case SourceKind::None: break;
  }
  return 0;
}

TrackInfo MpegTrackInfo(int index, int count, const std::wstring& path, int layer, int mode, int bitRate,
                        int playBackRate) {
  TrackInfo t;
  t.timeOn = true;
  t.title = TrackTitle(index, count, path);
  t.rate = playBackRate / 1000;
  t.rateOn = true;
  t.layerShown = t.layer2Shown = true;
  t.layer = L"Layer";
  static const wchar_t* const kLayers[] = {L"I", L"II", L"III"};
  if (layer >= 1 && layer <= 3) t.layer2 = kLayers[layer - 1];
  t.stereo = mode == 0 || mode == 1;  // stereo, joint stereo; dual and single channel light mono
  t.modeOn = true;
  if (bitRate != 0) {
    t.bitRate = bitRate;
    t.bitRateOn = true;
    t.bitRateLabel = L"KBit/s";
  } else {
    t.bitRateLabel = L"VBR";
  }
  return t;
}

TrackInfo WaveTrackInfo(int index, int count, const std::wstring& path, int sampleRate, bool stereo, int bits) {
  TrackInfo t;
  t.timeOn = true;
  t.title = TrackTitle(index, count, path);
  t.rate = sampleRate / 1000;
  t.rateOn = true;
  t.layerShown = true;
  t.layer = L"WAV";
  t.stereo = stereo;
  t.modeOn = true;
  t.bitRate = bits;
  t.bitRateOn = true;
  t.bitRateLabel = L"Bit";
  return t;
}

TrackInfo CDTrackInfo(int index, int count, const std::wstring& entry, const std::wstring& artist,
                      const std::wstring& trackTitle) {
  TrackInfo t;
  t.timeOn = true;
  t.title = TrackTitle(index, count, entry);
  if (!trackTitle.empty()) t.title += L"  (" + artist + L" - " + trackTitle + L")";
  t.rate = 44;
  t.rateOn = true;
  t.layerShown = true;
  t.layer = L"CDA";
  t.stereo = true;
  t.modeOn = true;
  t.bitRate = 16;
  t.bitRateOn = true;
  t.bitRateLabel = L"Bit";
  return t;
}

TrackInfo NoTrackInfo() {
  TrackInfo t;
  t.clearList = true;
  return t;
}

PopupState PlayerPopup(bool playing, bool paused, int entries) {
  PopupState s;
  s.previousNext = entries > 1;
  s.pauseStop = playing;
  s.first = !playing;
  const bool resume = playing && paused;
  s.playCaption = resume ? L"再ｽﾀｰﾄ(&E)" : L"再生(&P)";
  s.pauseCaption = resume ? L"一時停止の解除(&U)" : L"一時停止(&A)";
  return s;
}

}  // namespace dovrel
