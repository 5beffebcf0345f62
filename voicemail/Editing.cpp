// The recording document in the window: the position bar, the clocks and
// the status bar, the skip and cut commands, New, and which controls are
// enabled.
#include "Dialogs.h"
#include "MainForm.h"

using namespace pellori;

// The returned callable sets the screen cursor to the hourglass when passed true and back to the
// default when passed false; PrepareInsertion, CompleteInsertion, CutAfter and CutBefore take it
// for their long file work.
BusyScope TKM5531Form::Hourglass() {
  return [](bool busy) { Screen->SetCursor(busy ? crHourGlass : crDefault); };
}

// ---- position ----------------------------------------------------------------------------------

int TKM5531Form::GetTCountFromTrackPos() {
  // Converts the bar position to a block index, scaled by the document's byte total and the bar's
  // maximum, so Doc.TotalBytes must be current (DspSize sets it).
  return static_cast<int>(BlockFromTrackPos(TrackBar->Position(), Doc.TotalBytes, TrackBar->Max()));
}

// Whole blocks times kBlockBytes, so every cut and insertion offset taken from the bar falls on a
// block boundary.
int TKM5531Form::GetFilePosFromTrackPos() { return GetTCountFromTrackPos() * kBlockBytes; }

int TKM5531Form::GetTrackPosFromTCount(int n) {
  return static_cast<int>(TrackPosFromBlock(n, Doc.TotalBytes, TrackBar->Max()));
}

// Block 0 is the only way back to the start here, because any other value moves the bar forward
// only.
void TKM5531Form::DisplayPos(int n) {
  if (n == 0) {
    TrackBar->SetPosition(0);
    return;
  }
  const int pos = GetTrackPosFromTCount(n);
  if (pos > TrackBar->Position()) TrackBar->SetPosition(pos);  // it never moves back
}

// ---- clocks and sizes --------------------------------------------------------------------------

namespace {
// Two(value) must yield at least two characters: the first goes to the tens display and the second
// to the units display.
void ShowTwo(TDisplay* tens, TDisplay* units, int value) {
  const std::wstring two = Two(value);
  tens->SetDigit(static_cast<char>(two[0]));
  units->SetDigit(static_cast<char>(two[1]));
}
}  // namespace

void TKM5531Form::DisplayTime(int n) {
  // Each part is redrawn only when it differs from the value DspTime* last cached, so an unchanged
  // clock costs no repaint.
  const Clock c = SplitSeconds(BlockSeconds(n, Doc.CurMode));
  if (c.seconds != ShownSecond) DspTimeSec(c.seconds);
  if (c.minutes != ShownMinute) DspTimeMin(c.minutes);
  if (c.hours != ShownHour) DspTimeHour(c.hours);
}

void TKM5531Form::DisplayTimeLimit(int n) {
  // Clamped to the file's total seconds, so the elapsed clock never shows more than the length
  // shown in the total clock.
  const Clock c = SplitSeconds(std::min<int64_t>(BlockSeconds(n, Doc.CurMode), Doc.TotalSeconds));
  if (c.seconds != ShownSecond) DspTimeSec(c.seconds);
  if (c.minutes != ShownMinute) DspTimeMin(c.minutes);
  if (c.hours != ShownHour) DspTimeHour(c.hours);
}

void TKM5531Form::DspTimeHour(int h) {
  ShownHour = h;
  ShowTwo(dspT6, dspT5, h);
}
void TKM5531Form::DspTimeMin(int m) {
  ShownMinute = m;
  ShowTwo(dspT4, dspT3, m);
}
void TKM5531Form::DspTimeSec(int s) {
  ShownSecond = s;
  ShowTwo(dspT2, dspT1, s);
}
// The total-time displays keep no cache, unlike the elapsed-time setters above.
void TKM5531Form::DsptTimeHour(int h) { ShowTwo(dsptT6, dsptT5, h); }
void TKM5531Form::DsptTimeMin(int m) { ShowTwo(dsptT4, dsptT3, m); }
void TKM5531Form::DsptTimeSec(int s) { ShowTwo(dsptT2, dsptT1, s); }

void TKM5531Form::DspSize(int bytes) {
  // Besides the status text, this stores the byte total that every bar and block conversion reads,
  // so it must run after each change to the work file.
  Doc.TotalBytes = bytes;
  StatusBar->Panels(1)->SetText(SizeText(bytes));
}

int TKM5531Form::ShowTotalTime(const std::wstring& path, bool withElapsed) {
  // A missing file blanks panel 1, zeroes the total clock and returns 0, so
  // DspSize(ShowTotalTime(...)) then sets TotalBytes to 0; Doc.TotalSeconds keeps its old value.
  const int64_t size = FileExists(path) ? FileLength(path) : -1;
  if (size < 0) {
    StatusBar->Panels(1)->SetText(L"");
    DsptTimeHour(0);
    DsptTimeMin(0);
    DsptTimeSec(0);
    return 0;
  }
  Doc.TotalSeconds = static_cast<int32_t>(ByteSeconds(size, Doc.CurMode));
  const Clock c = SplitSeconds(Doc.TotalSeconds);
  DsptTimeHour(c.hours);
  DsptTimeMin(c.minutes);
  DsptTimeSec(c.seconds);
  // The cut commands pass true so that the elapsed clock also jumps to the new total.
  if (withElapsed) {
    DspTimeHour(c.hours);
    DspTimeMin(c.minutes);
    DspTimeSec(c.seconds);
  }
  return static_cast<int>(size);
}

void TKM5531Form::ChangeFMode(int mode) { StatusBar->Panels(2)->SetText(ModeText(mode)); }

// ---- controls ----------------------------------------------------------------------------------

void TKM5531Form::BtnDisable() {
  for (TControl* c : std::initializer_list<TControl*>{SBPlay, SBRec, SBRec2, SBRecP, SBMail, SBMailP, SBNew, SBOpen,
                                                      SBSave, SBVoice, imgDDC, imgDDE, SBDelA, SBDelB})
    c->SetEnabled(false);
  for (TMenuItem* m : {MPlay, MRec, MRec2, MRecP, MMailSend, MMailSendP, MNew, MOpen, MSave, MSaveAs, MExit, MVoice,
                       mnuMailProg, MDelA, MDelB})
    m->SetEnabled(false);
}

void TKM5531Form::BtnEnable() {
  // Runs first because the list below leaves out the three record controls, so only the one that
  // matches the mode ends up enabled.
  RecBtnRefresh();
  for (TControl* c : std::initializer_list<TControl*>{SBPlay, SBMail, SBMailP, SBNew, SBOpen, SBSave, SBVoice,
                                                      imgDDC, imgDDE, SBDelA, SBDelB, SBFF, SBFB})
    c->SetEnabled(true);
  for (TMenuItem* m : {MPlay, MMailSend, MMailSendP, MNew, MOpen, MSave, MSaveAs, MExit, MVoice, mnuMailProg, MDelA,
                       MDelB, MFF, MFB})
    m->SetEnabled(true);
  Panel1->Repaint();
  Panel5->Repaint();
}

void TKM5531Form::BtnEnableAllRec() {
  for (TSpeedButton* b : {SBRec, SBRec2, SBRecP}) b->SetEnabled(true);
  for (TMenuItem* m : {MRec, MRec2, MRecP}) m->SetEnabled(true);
}

void TKM5531Form::RecBtnRefresh() {
  // SP maps to index 0, HQ to 1, and any other mode to 2; exactly one record button and its menu
  // item are enabled.
  const int own = Doc.CurMode == ModeSP ? 0 : Doc.CurMode == ModeHQ ? 1 : 2;
  TSpeedButton* buttons[] = {SBRec, SBRec2, SBRecP};
  TMenuItem* items[] = {MRec, MRec2, MRecP};
  for (int i = 0; i < 3; ++i) {
    buttons[i]->SetEnabled(i == own);
    items[i]->SetEnabled(i == own);
  }
}

void TKM5531Form::ShowDocumentName() {
  const std::wstring name = ExtractFileName(OpenDialog->FileName);
  SetCaption(L"Quillon [" + name + L"]");
  Label4->SetHint(name);
}

void TKM5531Form::RefreshOpenedDocument(bool afterOpen) {
  ShowDocumentName();
  OpenDialog->InitialDir.clear();
  SaveDialog->InitialDir.clear();
  Doc.Modified = false;
  // Only a real open marks the output file stale; a hand-over passes false.
  if (afterOpen) Doc.OutFileStale = true;
  for (TControl* c : std::initializer_list<TControl*>{SBPlay, SBFF, SBFB, SBDelA, SBDelB, TrackBar})
    c->SetEnabled(true);
  for (TMenuItem* m : {MPlay, MFF, MFB, MDelA, MDelB}) m->SetEnabled(true);
  TrackBar->SetPosition(0);
  // The bar goes to 0 before the new total is loaded, and ShowTotalTime reads Doc.CurMode, so the
  // mode must already be set.
  DspSize(ShowTotalTime(Doc.WorkFileName(), false));
  ChangeFMode(Doc.CurMode);
  RecBtnRefresh();
}

bool TKM5531Form::PrepareInsertion() {
  // Without a work file, recording starts at offset 0; otherwise it inserts at the bar's block
  // boundary.
  const int64_t offset = Doc.WorkFileExists() ? GetFilePosFromTrackPos() : 0;
  if (!Doc.PrepareInsertion(offset, Hourglass())) {
    ShowMessageBox(Handle(), pellori_text::DiskFull, pellori_text::Warning, MB_ICONWARNING);
    return false;
  }
  // When Doc.TailPos is negative both counters start at 0; otherwise both start at the bar's
  // block.
  Doc.FrameCount = Doc.RecFrames = Doc.TailPos < 0 ? 0 : GetTCountFromTrackPos();
  DisplayTime(Doc.FrameCount);
  StatusBar->Panels(1)->SetText(L"");
  return true;
}

pellori::InsertionResult TKM5531Form::CompleteInsertion() {
  const InsertionResult done = Doc.CompleteInsertion(Hourglass());
  // For example, RecFrames 500 with 300 blocks recorded and 280 kept gives 480.
  Doc.RecFrames -= done.recorded - done.kept;  // the position just after the blocks kept
  // Updates TotalBytes before DisplayPos converts blocks to a bar position.
  DspSize(ShowTotalTime(Doc.WorkFileName(), false));
  TrackBar->SetEnabled(true);
  DisplayPos(Doc.RecFrames);
  DisplayTime(Doc.RecFrames);
  // Read back from the bar because DisplayPos never moves it backwards.
  Doc.FrameCount = GetTCountFromTrackPos();
  return done;
}

// True means the caller may discard the document: nothing was modified, the user said No, or Yes
// led to a save that cleared Modified. Cancel gives false.
bool TKM5531Form::AskSaveChanges() {
  if (!Doc.Modified) return true;
  const int answer = ShowMessageBox(Handle(), pellori_text::SaveChanges, pellori_text::Confirm,
                                    MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDCANCEL) return false;
  if (answer == IDYES) SaveClick(this);
  // A save that was cancelled or failed leaves the changes: keep them.
  return !Doc.Modified || answer == IDNO;
}

// ---- commands ----------------------------------------------------------------------------------

void TKM5531Form::NewClick(TObject*) {
  if (!AskSaveChanges()) return;
  Doc.Modified = false;
  Doc.OutFileStale = true;
  OpenDialog->FileName.clear();
  SetCaption(L"Quillon [New]");
  Label4->SetHint(L"");
  for (TControl* c : std::initializer_list<TControl*>{SBPlay, SBFF, SBFB, SBDelA, SBDelB}) c->SetEnabled(false);
  for (TMenuItem* m : {MPlay, MFF, MFB, MDelA, MDelB}) m->SetEnabled(false);
  BtnEnableAllRec();
  DspTimeHour(0);
  DspTimeMin(0);
  DspTimeSec(0);
  DspSize(0);
  TrackBar->SetPosition(0);
  TrackBar->SetEnabled(false);
  Doc.CurMode = ModeHQ;
  ChangeFMode(ModeHQ);
  DsptTimeHour(0);
  DsptTimeMin(0);
  DsptTimeSec(0);
  StatusBar->Panels(2)->SetText(L"");
  VOPDlg->SetEffect(0, 80);
  // The work file is deleted last, after every display has been reset.
  Doc.DeleteWorkFile();
}

void TKM5531Form::StopClick(TObject*) {
  // While playing or recording, Stop only halts; from idle it rewinds to the start.
  if (PlayState != psIdle) {
    StopR();  // a pause: the bar keeps the position
    return;
  }
  TrackBar->SetPosition(0);
  DisplayTime(0);
  Doc.FrameCount = 0;
}

void TKM5531Form::TrackBarChange(TObject*) {
  Doc.FrameCount = GetTCountFromTrackPos();
  DisplayTime(Doc.FrameCount);
  // Widened to 64 bits before multiplying, and the stream is moved only during playback; when
  // idle, the position takes effect from FrameCount.
  if (PlayState == psPlaying) Doc.Seek(int64_t{Doc.FrameCount} * kBlockBytes);
}

void TKM5531Form::TrackBarMouseUp(TObject*, TMouseButton, TShiftState, int X, int) {
  // Places the bar where it was clicked and then runs the same update as a bar change.
  TrackBar->SetPosition(TrackPosFromClick(X, TrackBar->Max()));
  TrackBarChange(TrackBar);
}

void TKM5531Form::ApplySeekPosition() {
  // An empty document keeps the bar at 0 instead of converting against a zero byte total.
  TrackBar->SetPosition(Doc.TotalBytes == 0 ? 0 : GetTrackPosFromTCount(Doc.FrameCount));
  DisplayTime(Doc.FrameCount);
  if (PlayState == psPlaying) Doc.Seek(int64_t{Doc.FrameCount} * kBlockBytes);
}

void TKM5531Form::SBFFClick(TObject*) {
  Doc.FrameCount = static_cast<int32_t>(SkipForward(Doc.FrameCount, Doc.TotalBytes, Doc.CurMode));
  ApplySeekPosition();
}

void TKM5531Form::SBFBClick(TObject*) {
  Doc.FrameCount = static_cast<int32_t>(SkipBack(Doc.FrameCount, Doc.CurMode));
  ApplySeekPosition();
}

void TKM5531Form::SBDelAClick(TObject*) {
  const int answer = ShowMessageBox(Handle(), L"현재 위치의 뒷부분을 삭제하시겠습니까?", pellori_text::Confirm,
                                    MB_YESNO | MB_ICONQUESTION);
  // The question is asked first; the cut is then dropped unless the answer is Yes and nothing is
  // playing or recording.
  if (answer != IDYES || PlayState != psIdle) return;
  // With the bar at its maximum there is nothing after the position to remove.
  if (TrackBar->Position() >= TrackBar->Max()) return;
  if (Doc.CutAfter(GetFilePosFromTrackPos(), Hourglass()) != FileResult::Done) {
    ShowMessageBox(Handle(), pellori_text::DiskFull, pellori_text::Warning, MB_ICONWARNING);
    return;
  }
  TrackBar->SetPosition(TrackBar->Max());
  DspSize(ShowTotalTime(Doc.WorkFileName(), true));
  // TotalBytes was just reset by DspSize, so for example a 250-block file leaves FrameCount at
  // 250, the new end.
  Doc.FrameCount = Doc.TotalBytes / kBlockBytes;
  Doc.Modified = true;
}

void TKM5531Form::SBDelBClick(TObject*) {
  const int answer = ShowMessageBox(Handle(), L"현재 위치의 앞부분을 삭제하시겠습니까?", pellori_text::Confirm,
                                    MB_YESNO | MB_ICONQUESTION);
  if (answer != IDYES || PlayState != psIdle) return;
  if (TrackBar->Position() <= TrackBar->Min()) return;
  if (Doc.CutBefore(GetFilePosFromTrackPos(), Hourglass()) != FileResult::Done) {
    ShowMessageBox(Handle(), pellori_text::DiskFull, pellori_text::Warning, MB_ICONWARNING);
    return;
  }
  TrackBar->SetPosition(TrackBar->Min());
  DspSize(ShowTotalTime(Doc.WorkFileName(), true));
  // These come after ShowTotalTime(..., true), which set the elapsed clock to the total; the
  // remaining part starts at zero.
  DspTimeHour(0);
  DspTimeMin(0);
  DspTimeSec(0);
  Doc.FrameCount = 0;
  Doc.Modified = true;
}
