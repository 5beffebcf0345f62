// Recording and playback: one 512-byte voice block moves between the working
// file and the wave library per device message, on the window thread.
#include <Cadrin6.h>
#include <shellapi.h>

#include "Dialogs.h"
#include "MeterScale.h"
#include "MainForm.h"

using pellori::kBlockBytes;

namespace {

const wchar_t* const kNoDevice = L"사운드 장치를 열 수 없습니다.";
const wchar_t* const kNoMemory = L"메모리가 부족합니다.";
const wchar_t* const kDecodeError = L"Decoding error by invalid data!";
const wchar_t* const kPlayingTitle = L"재생: Quillon";
const wchar_t* const kRecordingTitle = L"녹음: Quillon";
const wchar_t* const kBusyPeer = L"VELTOVoiceWizard";
constexpr UINT WM_SOUND_BUSY = 0x070F;
// A recording that did not fit whole: what became of it, and that the old
// recording is all there.
const wchar_t* const kTakeCut =
    L"디스크의 빈 영역이 부족합니다!\r(새 녹음은 들어갈 수 있는 만큼만 넣었고, 원래 녹음은 그대로 있습니다.)";
const wchar_t* const kTakeDropped = L"디스크의 빈 영역이 부족합니다!\r(새 녹음은 넣지 못했고, 원래 녹음은 그대로 있습니다.)";
// Followed by the working folder.
const wchar_t* const kNotRecorded = L"녹음하지 못했습니다!\r(작업 폴더에 쓸 수 없거나 디스크의 빈 영역이 부족합니다.)\r";

}  // namespace

void TKM5531Form::NotifyBusy(bool busy) {
  DragAcceptFiles(Handle(), busy ? FALSE : TRUE);
  const HWND peer = FindWindowW(nullptr, kBusyPeer);
  if (peer && IsWindow(peer)) SendMessageW(peer, WM_SOUND_BUSY, busy ? 1 : 0, 0);
}

void TKM5531Form::DisplayAmp(const int16_t* buffer) {
  if (!buffer) return;
  DBMeter->SetPosition(pellori::MeterLevel(buffer, pellori::BlockSamples(Doc.CurMode)));
}

// A refused device open: the message, and the program stays idle.
bool TKM5531Form::DeviceOpened(int32_t result) {
  if (result == WAVEIO_STARTED) return true;
  NotifyBusy(false);
  if (result == WAVEIO_NO_BUFFERS)
    ShowMessageBox(Handle(), kNoMemory, pellori_text::Title, MB_ICONERROR);
  else
    ShowMessageBox(Handle(), kNoDevice, pellori_text::Title, MB_ICONINFORMATION);
  return false;
}

// ---- playback ----------------------------------------------------------------------------------

void TKM5531Form::PlayClick(TObject*) {
  if (PlayState != psIdle) return;
  Doc.FrameCount = TrackBar->Position() < TrackBar->Max() - 1 ? GetTCountFromTrackPos() : 0;
  DisplayTime(Doc.FrameCount);
  PlayState = psIdle;
  LastOutBuf = nullptr;
  NotifyBusy(true);
  if (TrackBar->CanFocus()) TrackBar->SetFocus();
  const int effect = VOPDlg->RGEffMode->ItemIndex();
  const int level = 127 - VOPDlg->SLEffLevel->Position();
  if (!DeviceOpened(PreWaveOut(Handle(), Doc.CurMode, static_cast<uint8_t>(effect < 0 ? 0 : effect),
                               static_cast<uint8_t>(level))))
    return;
  StatusBar->Panels(0)->SetText(L"재생중...");
  BtnDisable();
  Doc.OpenForPlayback(int64_t{Doc.FrameCount} * kBlockBytes);
  Running = true;
  PlayState = psPlaying;
  Application->SetTitle(kPlayingTitle);
}

void TKM5531Form::MMWomDone(TMessage& Msg) {
  if (!Running) {
    StopR();
    return;
  }
  DisplayAmp(LastOutBuf);
  uint8_t block[kBlockBytes] = {};
  const size_t n = Doc.ReadBlock(block);
  if (n > 0) {
    // The rest of a short last block stays zero.
    int16_t* out = GetOutDataPtr(reinterpret_cast<WAVEHDR*>(Msg.LParam), Doc.CurMode, block, 30);
    if (!out) {
      // A buffer of an earlier run: nothing was queued, and the block waits
      // for the next buffer of this one.
      Doc.Seek(int64_t{Doc.FrameCount} * kBlockBytes);
      return;
    }
    LastOutBuf = out;
    Effect(out);
  }
  DisplayPos(Doc.FrameCount);
  ++Doc.FrameCount;
  if (n == 0)
    Running = false;
  else
    DisplayTimeLimit(Doc.FrameCount);
}

// ---- recording ---------------------------------------------------------------------------------

void TKM5531Form::RecClick(TObject* Sender) {
  if (PlayState != psIdle) return;
  RememberRecordingStart();
  Doc.CurMode = Sender == SBRec || Sender == MRec     ? pellori::ModeSP
                : Sender == SBRec2 || Sender == MRec2 ? pellori::ModeHQ
                                                      : pellori::ModeSHQ;
  if (!PrepareInsertion()) {
    RestoreRecordingStart();
    return;
  }
  PlayState = psIdle;
  NotifyBusy(true);
  if (!DeviceOpened(PreWaveIn(Handle(), Doc.CurMode))) {
    DspSize(ShowTotalTime(Doc.WorkFileName(), false));  // the working file is untouched
    RestoreRecordingStart();
    return;
  }
  ChangeFMode(Doc.CurMode);
  StatusBar->Panels(0)->SetText(L"녹음중...");
  Doc.Modified = true;
  SetTotalColor(clSilver);
  BtnDisable();
  for (TControl* c : std::initializer_list<TControl*>{SBFF, SBFB, TrackBar}) c->SetEnabled(false);
  for (TMenuItem* m : {MFF, MFB}) m->SetEnabled(false);
  if (!Doc.OpenForRecording()) {
    PostWaveIn(Doc.CurMode);
    NotifyBusy(false);
    FinishRecording(true);  // warns that nothing could be written
    return;
  }
  Running = true;
  PlayState = psRecording;
  Application->SetTitle(kRecordingTitle);
}

void TKM5531Form::MMWimData(TMessage& Msg) {
  if (PlayState != psRecording) return;
  auto* hdr = reinterpret_cast<WAVEHDR*>(Msg.LParam);
  // The meter reads the samples before the buffer goes back to the device.
  const int16_t* pcm = GetInDataPtrOnly(hdr);
  if (pcm) DisplayAmp(pcm);
  const uint8_t* block = GetInDataPtr(hdr, Doc.CurMode);
  if (!block) return;  // a header that is not a filled buffer of this run
  const bool written = Doc.WriteBlock(block);
  if (written) {
    ++Doc.FrameCount;
    ++Doc.RecFrames;
    DisplayTime(Doc.FrameCount);
  }
  if (Running && written) return;
  Running = false;
  StatusBar->Panels(0)->SetText(L"");
  PostWaveIn(Doc.CurMode);
  NotifyBusy(false);
  FinishRecording(!written);
}

// The recording's end once the device is closed: the tail goes back behind
// the new blocks and the displays show the longer file.
void TKM5531Form::FinishRecording(bool blockLost) {
  const pellori::InsertionResult done = CompleteInsertion();
  SetTotalColor(clWhite);
  DBMeter->SetPosition(0);
  PlayState = psIdle;
  Application->SetTitle(pellori_text::Title);
  BtnEnable();
  // A recording that added nothing leaves the document as it was.
  if (done.kept == 0 && done.oldWhole) RestoreRecordingStart();
  // Once the window is idle again: one warning for whatever did not reach
  // the working file, which says what became of the recording.
  if (done.oldWhole && done.kept == done.recorded && !blockLost) return;
  std::wstring text = pellori_text::DiskFull;
  if (!done.oldWhole) {
    // The old recording could not be written back whole: as the file now is.
  } else if (done.oldBytes > 0) {
    text = done.kept > 0 ? kTakeCut : kTakeDropped;
  } else if (done.kept == 0) {
    text = kNotRecorded + DataDir;
  }
  ShowMessageBox(Handle(), text, pellori_text::Warning, MB_ICONWARNING);
}

void TKM5531Form::RememberRecordingStart() {
  TRecordingStart& s = RecordingStart;
  s.Modified = Doc.Modified;
  s.Mode = Doc.CurMode;
  s.ModeText = StatusBar->Panels(2)->Text();
  s.Controls.clear();
  for (TControl* c : std::initializer_list<TControl*>{SBPlay, SBFF, SBFB, SBDelA, SBDelB, TrackBar, SBRec, SBRec2,
                                                      SBRecP})
    s.Controls.emplace_back(c, c->Enabled());
  s.Items.clear();
  for (TMenuItem* m : {MPlay, MFF, MFB, MDelA, MDelB, MRec, MRec2, MRecP}) s.Items.emplace_back(m, m->Enabled());
}

void TKM5531Form::RestoreRecordingStart() {
  const TRecordingStart& s = RecordingStart;
  Doc.Modified = s.Modified;
  Doc.CurMode = s.Mode;
  StatusBar->Panels(2)->SetText(s.ModeText);
  for (const auto& [control, enabled] : s.Controls) control->SetEnabled(enabled);
  for (const auto& [item, enabled] : s.Items) item->SetEnabled(enabled);
}

// Ends a recording at once, without waiting for the device's next buffer:
// for a close or a change of the window that must find the file whole.
void TKM5531Form::EndRecordingNow() {
  if (PlayState != psRecording) return;
  Running = false;
  StatusBar->Panels(0)->SetText(L"");
  PostWaveIn(Doc.CurMode);
  NotifyBusy(false);
  FinishRecording();
}

void TKM5531Form::SetTotalColor(TColor color) {
  for (TDisplay* d : {dsptT1, dsptT2, dsptT3, dsptT4, dsptT5, dsptT6, Display8, Display10}) {
    d->SetOnColor(color);
    d->SetPenOnColor(color);
  }
}

// ---- stop --------------------------------------------------------------------------------------

void TKM5531Form::StopR() {
  DBMeter->SetPosition(0);
  if (PlayState == psIdle) return;
  if (PlayState == psPlaying) {
    PostWaveOut(Doc.CurMode);
    NotifyBusy(false);
    Doc.Close();
    PlayState = psIdle;
    Application->SetTitle(pellori_text::Title);
    BtnEnable();
  }
  Running = false;
  StatusBar->Panels(0)->SetText(L"");
}
