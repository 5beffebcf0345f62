// TKM5531Form: Pellori's one small main window, with which the user records
// speech, plays it back, cuts it and saves it. Its layout and the program's
// start and close are in MainForm.cpp; the document commands (New, cuts, skips,
// the position bar and the displays) in Editing.cpp; the single-instance
// rule and the hand-over of a file in Instance.cpp.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "AMHotKey.h"
#include "PlayerFile.h"
#include "dragdrop/dragdrop.h"
#include "Display.h"
#include "Document.h"
#include "LevelMeter.h"
#include "vcl/vcl.h"

// The position bar: the class library's track bar with its mouse events.
class TMousebar : public TTrackBar {
 public:
  using TTrackBar::TTrackBar;
};

// What the program is doing with the sound device.
enum TPlayState : uint8_t { psIdle = 0, psPlaying = 1, psRecording = 2 };

class TKM5531Form : public TForm {
 public:
  explicit TKM5531Form(TComponent* owner);
  ~TKM5531Form() override;

  // ---- tool bar
  TPanel* Panel1;
  TSpeedButton *SBNew, *SBOpen, *SBSave, *SBDelB, *SBDelA, *SBVoice, *SBVol, *SBMail, *SBMailP;
  // ---- title strip
  TPanel* Panel4;
  TLabel *Label4, *Label2;
  TImage *imgDDC, *imgDDE;
  // ---- transport
  TPanel* Panel5;
  TSpeedButton *SBFB, *SBFF, *SBPlay, *SBStop, *SBRec, *SBRec2, *SBRecP;
  TMousebar* TrackBar;
  // ---- clocks: elapsed and total time, hours : minutes : seconds
  TLabel *Label3, *Label5;
  TDisplay *dspT6, *dspT5, *Display2, *dspT4, *dspT3, *Display1, *dspT2, *dspT1;
  TDisplay *dsptT6, *dsptT5, *Display10, *dsptT4, *dsptT3, *Display8, *dsptT2, *dsptT1;
  Tdbmeter* DBMeter;
  TStatusBar* StatusBar;
  // ---- menu
  TMainMenu* MainMenu1;
  TMenuItem *MFile, *MNew, *MOpen, *MSave, *MSaveAs, *MExit;
  TMenuItem *MEdit, *MDelB, *MDelA;
  TMenuItem *MControl, *MPlay, *MFB, *MFF, *MStop, *MRec, *MRec2, *MRecP;
  TMenuItem *MOption, *V1, *MVoice, *mnuMailProg, *MTop;
  TMenuItem *MMail, *MMailSend, *MMailSendP;
  TMenuItem *H1, *A1;
  TOpenDialog* OpenDialog;
  TSaveDialog* SaveDialog;
  TDropFileSource* DropSource1;
  TAMHotKeys* MHotKeys = nullptr;
  THotKeyItem* HotKeyItems[4] = {};

  // ---- program state
  pellori::Document Doc;
  std::wstring DataDir;      // DATA beside the executable, with a trailing backslash
  std::wstring IniFileName;  // PELLORI.INI beside the executable
  TSettingsWriter Settings;  // PELLORI.INI that cannot be written is said once
  TPlayState PlayState = psIdle;
  bool FirstShowDone = false;
  int ShownHour = 0, ShownMinute = 0, ShownSecond = 0;

  // ---- events (MainForm.cpp)
  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void ExitClick(TObject* Sender);
  void MTopClick(TObject* Sender);
  void mnuVolClick(TObject* Sender);
  void mnuMailProgClick(TObject* Sender);
  void A1Click(TObject* Sender);
  // The global hot keys Ctrl+Shift+F2 to F5: Play, back, forward, Pause/Stop.
  void CreateHotKeys();
  void RegisterHK();
  void HKEnabled(bool Value);
  void MHotKeysHotKeys(TObject* Sender, uint16_t HotKeyIndex);
  // Commands whose work comes with recording and playback, the voice files,
  // the effect dialog and mail; here they keep their places in the window.
  void OpenClick(TObject* Sender);
  void SaveClick(TObject* Sender);
  void SaveAsClick(TObject* Sender);
  void PlayClick(TObject* Sender);
  void RecClick(TObject* Sender);
  void VoiceClick(TObject* Sender);
  void MailClick(TObject* Sender);
  void StopR();

  // ---- recording and playback (Recording.cpp)
  bool Running = false;
  const int16_t* LastOutBuf = nullptr;  // the PCM buffer now playing
  void MMWomDone(TMessage& Msg);
  void MMWimData(TMessage& Msg);
  void DisplayAmp(const int16_t* buffer);
  void NotifyBusy(bool busy);
  bool DeviceOpened(int32_t result);
  // The end of a recording; `blockLost` when a recorded block did not fit
  // (or the working file could not be opened). One warning, which says what
  // became of the recording, when not all of it reached the working file.
  void FinishRecording(bool blockLost = false);
  void EndRecordingNow();
  void SetTotalColor(TColor color);
  // What a recording that adds nothing gives back: the document's flag and
  // mode, and the controls that follow them, as they were before it.
  struct TRecordingStart {
    bool Modified = false;
    uint8_t Mode = pellori::ModeHQ;
    std::wstring ModeText;
    std::vector<std::pair<TControl*, bool>> Controls;
    std::vector<std::pair<TMenuItem*, bool>> Items;
  } RecordingStart;
  void RememberRecordingStart();
  void RestoreRecordingStart();

  // ---- the document (Editing.cpp)
  void NewClick(TObject* Sender);
  void StopClick(TObject* Sender);
  void TrackBarChange(TObject* Sender);
  void TrackBarMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void SBFFClick(TObject* Sender);
  void SBFBClick(TObject* Sender);
  void SBDelAClick(TObject* Sender);
  void SBDelBClick(TObject* Sender);
  void ApplySeekPosition();
  int GetTCountFromTrackPos();
  int GetFilePosFromTrackPos();
  int GetTrackPosFromTCount(int n);
  void DisplayPos(int n);
  void DisplayTime(int n);
  void DisplayTimeLimit(int n);
  void DspTimeHour(int h);
  void DspTimeMin(int m);
  void DspTimeSec(int s);
  void DsptTimeHour(int h);
  void DsptTimeMin(int m);
  void DsptTimeSec(int s);
  void DspSize(int bytes);
  int ShowTotalTime(const std::wstring& path, bool withElapsed);
  void ChangeFMode(int mode);
  void BtnDisable();
  void BtnEnable();
  void BtnEnableAllRec();
  void RecBtnRefresh();
  void RefreshOpenedDocument(bool afterOpen);
  // A recording inserted at the bar's position. Before the input device
  // opens: the tail is saved; false (with the disk-full warning) when it
  // could not be, and then the device must not open.
  bool PrepareInsertion();
  // After the last recorded block: the tail goes back behind the new blocks
  // (those that fit) and the displays show the longer file; the caller
  // warns of what did not fit.
  pellori::InsertionResult CompleteInsertion();
  // The save question; answers whether the command may go on: true after
  // No, or after Yes when the save left nothing unsaved.
  bool AskSaveChanges();
  // The file operations show the hourglass while they run.
  pellori::BusyScope Hourglass();
  // The document's name (the open dialog's file name) in the caption and hint.
  void ShowDocumentName();

  // ---- voice and self-playing files, drag and drop (VoiceFileCommands.cpp)
  POINT DragStart{0, 0};
  void imgDDCMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void imgDDCMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void QDD_DragDrop(const std::wstring& File, const std::wstring& File2);
  void DropSource1drop(TObject* Sender);
  void WMDropFiles(TMessage& Msg);
  // The dropped names, as WMDropFiles reads them whole from the drop.
  void OpenDroppedFiles(const std::vector<std::wstring>& Names);
  // A file that exists may be written only when it can be opened for
  // writing; otherwise the warning and false.
  bool CanMakeFile(const std::wstring& Path);
  // A self-playing file of the recording, built through a temporary copy
  // of the working file in DATA.
  bool MakePlayerExe(const std::wstring& Target);
  // "tessio.exe" beside the program, when it is usable; otherwise the
  // missing-player warning and an empty name.
  std::wstring PlayerFile();
  // The effect dialog's settings as a self-playing file stores them.
  pellori::PlayerExeHeader CurrentPlayerHeader();
  // Opens a file (with the player's header or as a plain voice file) as the
  // document: probed, copied whole into the working file, its mode, effect
  // and name taken. False after the one box that says why it could not be;
  // the document it would have replaced then stays, with its own name.
  bool OpenDocument(const std::wstring& Name, bool WithHeader);
  // A file named on the command line or handed over by a second start: a
  // self-playing file (not named ".dvf", with the player's header) is
  // opened as one, as Open opens it; any other file as a plain voice file.
  bool OpenNamedFile(const std::wstring& Name);
  // Save As's dialog and the name it gives, with the extension of the file
  // type chosen; a file of that name is replaced only when the user says
  // so. False when the dialog was cancelled or the file cannot be replaced.
  bool ChooseSaveName(std::wstring& Name);
  // A self-playing document cannot be sent or dragged: the advice to save
  // it as a voice file first. True when it was shown.
  bool RefuseSelfPlayingDocument();
  // A document without a single block is never saved, sent or dragged: the
  // box that says there is nothing recorded. True when it was shown.
  bool RefuseEmptyRecording();
  // The file that goes out by drag or mail: the saved document itself, or
  // the outgoing copies in DATA (Voice.dvf, Voice.exe, or the document's
  // name with ".exe"). False when a step failed (its box was shown).
  bool PrepareOutgoingFile(bool WithPlayer, std::wstring& File);
  // The warning after a save that did not reach the disk whole.
  void SaveFailed();
  // Target := the recording in the working file; false after the box that
  // says why not (the working file no longer holds it whole, or the copy
  // did not reach the disk whole).
  bool SaveWorkCopy(const std::wstring& Target);

  // ---- single instance (Instance.cpp)
  void WMCopyData(TMessage& Msg);
  // A file handed over by a second start: playback stops, the device's
  // last messages are let through, then the save question, and the file
  // opens and plays.
  void HandOver(const std::wstring& Path);
  bool HandingOver = false;  // in the hand-over's wait for the device
  // A file handed over while a command waited for its dialog or box, or
  // during another hand-over: opened by the timer once that has ended.
  std::wstring PendingHandOver;
  TTimer* HandOverTimer;
  void HandOverTimerTimer(TObject* Sender);

 private:
  void CreateToolBar();
  void CreateTransport();
  void CreateClocks();
  void CreateMenu();
  TDisplay* NewDigit(int left, int top, int width);
};

extern TKM5531Form* KM5531Form;

// The system's default mail client (HKEY_LOCAL_MACHINE\SOFTWARE\Clients\Mail)
// for the mail program dialog's index 0 to 3 (Mail.cpp). False when the key
// or the client is not there.
bool SetDefaultMailClient(int index);
// Whether the client of the index is registered; with readCommand also the
// command line that starts it.
bool GetMailClientCommand(std::wstring& command, int index, bool readCommand);

// The texts that more than one command shows.
namespace pellori_text {
extern const wchar_t* const Title;        // "Quillon"
extern const wchar_t* const Confirm;      // "확인"
extern const wchar_t* const SaveChanges;  // "변경된 파일을 저장하시겠습니까?"
extern const wchar_t* const NewCaption;   // "Quillon [새파일]"
extern const wchar_t* const DiskFull;     // "디스크의 빈 영역이 부족합니다!"
extern const wchar_t* const Warning;      // "경고"
// Before the name of a file that the code page cannot spell and that has no
// short name: it cannot be handed to an interface that takes ANSI names.
extern const wchar_t* const NoAnsiName;
}  // namespace pellori_text
