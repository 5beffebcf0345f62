#include "Transport.h"

namespace dovrel {

const wchar_t kNoTrackText[] = L"MP3,WAVﾌｧｲﾙか音楽CDのﾄﾗｯｸを指定してください。";

void Transport::Play() {
  AutoNext = false;
  HandleWaveEvents = true;
  if (list_.Count() == 0) {
    view_.NoTrackBox();
  } else if (view_.OutputPlaying() && view_.OutputPaused()) {
    view_.OutputRestart();
  } else {
    // Playing: the stop event does not advance (AutoNext is clear), and the
    // current entry starts again from its beginning.
    if (view_.OutputPlaying()) view_.OutputStop();
    if (list_.OpenTrack(list_.PlayIndex)) view_.OutputStart();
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
  view_.SetPositionTimer(false);
  view_.OutputStop();
}

void Transport::Previous() { Move(-1); }
void Transport::Next() { Move(+1); }

void Transport::Move(int step) {
  AutoNext = false;
  const int target = list_.PlayIndex + step;
  if (target >= 0 && target < list_.Count()) {
    list_.PlayIndex = target;
    if (view_.OutputPlaying()) {
      view_.OutputStop();
      if (list_.OpenTrack(list_.PlayIndex)) view_.OutputStart();
    } else {
      list_.OpenTrack(list_.PlayIndex);  // shows the entry; its source stays open
    }
  }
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
  if (list_.PlayIndex < list_.Count() - 1) {
    // When the next entry cannot be opened, playback ends there.
    ++list_.PlayIndex;
    if (list_.OpenTrack(list_.PlayIndex)) view_.OutputStart();
    return;
  }
  // The last entry has ended: show the first, ready to play again.
  list_.PlayIndex = 0;
  list_.OpenTrack(0);
  view_.SetPositionTimer(false);
  view_.ModeLedOff();
  view_.ClearFileSources();
}

}  // namespace dovrel
