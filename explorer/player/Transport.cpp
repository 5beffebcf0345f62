#include "player/Transport.h"

namespace dovrel {

const wchar_t kNoTrackText[] = L"MP3,WAVﾌｧｲﾙか音楽CDのﾄﾗｯｸを指定してください。";

void Transport::Play() {
  AutoNext = false;
  HandleWaveEvents = true;
  list_.CancelSeek();
  if (list_.Count() == 0) {
    view_.NoTrackBox();
  } else if (view_.OutputPlaying() && view_.OutputPaused()) {
    view_.OutputRestart();
  } else {
    // Playing: the stop event does not advance (AutoNext is clear), and the
    // current entry starts again from its beginning.
    if (view_.OutputPlaying()) view_.OutputStop();
    list_.OpenWhenReady(list_.PlayIndex, [this](bool opened) {
      if (opened) view_.OutputStart();
    });
  }
  AutoNext = true;
}

void Transport::Pause() {
  if (!view_.OutputPlaying()) return;
  if (view_.OutputPaused())
    view_.OutputRestart();
  else
    view_.OutputPause();
}

void Transport::Stop() {
  AutoNext = false;
  HandleWaveEvents = true;
  list_.CancelSeek();
  view_.SetPositionTimer(false);
  view_.OutputStop();
}

void Transport::Previous() { Move(-1); }
void Transport::Next() { Move(+1); }

void Transport::Move(int step) {
  AutoNext = false;
  const int target = list_.PlayIndex + step;
  list_.Seek(target, [this, target](bool found) {
    if (!found) return;
    AutoNext = false;
    list_.PlayIndex = target;
    if (view_.OutputPlaying()) {
      view_.OutputStop();
      if (list_.OpenTrack(target)) view_.OutputStart();
    } else {
      list_.OpenTrack(target);  // shows the entry; its source stays open
    }
    AutoNext = true;
  });
  AutoNext = true;
}

void Transport::Started() {
  if (!HandleWaveEvents) return;
  TickCount = 0;
  view_.SetPositionTimer(true);
  view_.ShowStateImage(true);
}

void Transport::Paused() { view_.ShowStateImage(false); }
void Transport::Restarted() { view_.ShowStateImage(true); }

void Transport::Stopped() {
  if (!HandleWaveEvents) return;
  view_.OutputClose();
  Seeking = false;
  view_.ClearPlayDisplay();
  if (!AutoNext) {
    view_.ModeLedOff();
    view_.ClearFileSources();
    return;
  }
  const int next = list_.PlayIndex + 1;
  list_.Seek(next, [this, next](bool found) {
    if (found) {
      // When the next entry cannot be opened, playback ends there.
      list_.PlayIndex = next;
      if (list_.OpenTrack(next)) view_.OutputStart();
      return;
    }
    // The last entry has ended: show the first, ready to play again.
    list_.PlayIndex = 0;
    list_.OpenTrack(0);
    view_.SetPositionTimer(false);
    view_.ModeLedOff();
    view_.ClearFileSources();
  });
}

}  // namespace dovrel

namespace dovrel {

void Transport::SkipBack() { Skip(false); }
void Transport::SkipForward() { Skip(true); }

void Transport::Skip(bool forward) {
  if (!view_.OutputPlaying()) return;
  const TrackClock clock = view_.Clock();
  if (clock.kind == SourceKind::None) return;
  Go(clock, SkipMove(clock, PlayPos, forward));
}

void Transport::SeekBar(int offset, int span) {
  if (!view_.OutputOpen()) return;
  const TrackClock clock = view_.Clock();
  if (clock.kind == SourceKind::None) return;
  Go(clock, ClickMove(clock, offset, span));
}

void Transport::Go(const TrackClock& clock, const TrackMove& move) {
  view_.SetWaitCursor(true);
  if (move.pastEnd) {
    // With AutoNext set, the stop event goes on with the next entry.
    view_.OutputStop();
    view_.SetWaitCursor(false);
    return;
  }
  Seeking = true;
  if (clock.kind == SourceKind::CD) {
    // The reader's range is set while the output is closed; its start and
    // stop events must not advance the list meanwhile.
    HandleWaveEvents = false;
    view_.OutputClose();
    view_.SetCDRangeFrom(move.target);
    PlayPos = PlayPosAt(clock, move.target);
    view_.OutputStart();
    HandleWaveEvents = true;
  } else {
    // A seek ends with Restart, so a skip while paused plays on.
    view_.OutputPause();
    if (!view_.PositionSource(move.target)) view_.PositionSource(move.fallback);
    PlayPos = PlayPosAt(clock, view_.Clock().position);
    view_.OutputReset();
    view_.OutputRestart();
  }
  LastOutPos = 0;
  Seeking = false;
  view_.SetWaitCursor(false);
}

void Transport::StepVolume(bool up) {
  if (!view_.OutputOpen()) return;
  view_.OutputVolume(Volume);  // the device's own when it tells, else ours
  Volume = VolumeStep(Volume, up);
  view_.SetOutputVolume(Volume);
}

void Transport::Tick() {
  if (TickBusy) return;
  TickBusy = true;
  ++TickCount;
  if (TickCount % 5 == 0 && view_.OutputPlaying() && !Seeking) {
    const int32_t out = view_.OutputPosition();
    PlayPos += out - LastOutPos;
    view_.ShowTime(PlayPos);
    LastOutPos = out;
    view_.ShowBar(BarPercent(view_.Clock(), PlayPos));
  }
  TickBusy = false;
}

}  // namespace dovrel
