// TMainForm, the explorer's main window: the player panel on top, the PC's
// folders in the middle, the transfer list and the player's file list below.
// One class, several units, each in the folder of its road: MainForm.cpp
// lays the window out and holds its start, settings and close;
// device/DevicePaneForm.cpp the device pane's handlers; device/Sending.cpp
// the send command and drops; device/Receiving.cpp fetching, deleting,
// moving and printing device files and the format command; pc/PcPane.cpp
// the PC pane; transfer/TransferListPane.cpp the transfer list;
// player/PlayerPanel.cpp the player's transport and play list;
// player/SoundPanel.cpp its sound settings; cd/CdDrives.cpp and
// cd/CddbLookup.cpp the CD drives and their titles;
// convert/ConversionCommands.cpp the voice conversions; tags/TagCommand.cpp
// the ID3 tag command. The roads' own classes never reach back into this
// window: what a dialog needs of it comes through a small interface of the
// dialog's own (FormatHost) or through DialogParts.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "cd/CddbClient.h"
#include "device/DevicePane.h"
#include "device/FormatDialog.h"
#include "device/LedAuto.h"
#include "device/SendRules.h"
#include "dragdrop/dragdrop.h"
#include "formstorage/formstorage.h"
#include "mmtools/mmdisplay.h"
#include "mmtools/mmeffects.h"
#include "mmtools/mmhitimer.h"
#include "mmtools/mmmpeg.h"
#include "mmtools/mmpcm.h"
#include "player/PlayerDeck.h"
#include "player/ScrollingText.h"
#include "player/SoundSettings.h"
#include "Settings.h"
#include "shell/shell.h"
#include "transfer/TransferList.h"
#include "vcl/comctrls.h"
#include "vcl/dialogs.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/menus.h"
#include "vcl/stdctrls.h"

class TransAddThread;

class TMainForm : public TForm,
                  private dovrel::DevicePaneView,
                  private dovrel::SendView,
                  private dovrel::SoundView,
                  private dovrel::TransListView,
                  private dovrel::TransFiles,
                  private FormatHost {
 public:
  explicit TMainForm(TComponent* owner);
  ~TMainForm() override;
  // Gives the program's dialogs what they ask of this window; the start-up
  // calls it once every form is made.
  void ConnectDialogs();

  // ---- menus
  TMainMenu* MainMenu1;
  TMenuItem *File1, *mnuFormatFlash, *N1, *Exit1;
  TMenuItem *mnuWAVSC4SP, *mnuWAVSC4HQ, *mnuWAVSC4SHQ, *mnuSC4WAV;
  TMenuItem *T1, *mnuDown, *mnuUp, *mnuOption, *mnuEncoder;
  TMenuItem *T2, *mnuFind, *mnuID3Tag;
  TMenuItem *Help1, *About1;
  TPopupMenu* lvwBrinPopupMenu;
  TMenuItem *pumDelete, *pumUp, *N2, *pumFormat;

  // ---- top: player panel, shell tool buttons, folder combo
  TPanel* Panel1;
  TPanel* MMPanel2;
  TLabel *lblEQ, *lblRev;
  TPanel* Panel4;
  TSpeedButton *ParentButton, *PropertiesButton, *RefreshButton, *DeleteButton, *CutButton, *CopyButton,
      *PasteButton, *btnNew;
  TSpeedButton *SpeedButton1, *SpeedButton2, *SpeedButton3, *SpeedButton4, *SpeedButton5;
  TStaticText* StaticText3;
  TComboBox* cmbMask;
  TJamShellCombo* ShellCombo;

  // ---- middle: the PC pane
  TJamShellTree* ShellTree;
  TSplitter* Splitter1;
  TJamShellList* ShellListView;
  TJamShellLink* JamShellLink;

  // ---- bottom: transfer list and device pane
  TSplitter* Splitter2;
  TPanel* Panel2;
  TPanel* Panel5;
  TLabel *Label9, *stxMSelect, *Label8, *stxMFree, *Label10, *lblTLFCount;
  TPanel* Panel7;
  TBevel* Bevel1;
  TSpeedButton *btnTLAdd, *btnTLRemove, *btnTLClear, *btnTLMoveDown, *btnTLMoveUp, *btnTLSave, *btnTLDown;
  TSpeedButton* btnTLCancel;  // cancels a long add, beside its progress
  TProgressBar* pbTLAdd;
  TListView* lbxTrans;
  TSplitter* Splitter3;
  TPanel* Panel3;
  TPanel* Panel6;
  TSpeedButton *btnDown, *btnUp, *MMCDeleteButton, *MMCRefreshButton, *btnPrint;
  TSpeedButton *btnFD0, *btnFD1, *btnFD2, *btnFD3, *btnFD4, *btnFD5;
  TSpeedButton *btnFMC0, *btnFMC1, *btnFMC0U, *btnFMC1U, *btnMoveUp, *btnMoveDown;
  TBevel* Bevel2;
  TStaticText *StaticText1, *StaticText2;
  TLedAuto* Led;
  TListView* lvwBrin;
  TStatusBar* StatusBar;
  TLabel* stxUsedMem;
  TProgressBar* ProgressBar;

  // ---- non-visual
  TTimer* Timer;
  TTimer* TimerFirst;
  TTimer* TimerTLAdd;  // shows the progress of an add that takes a while
  TMMMPEGFile* MpegFile;  // the MPEG source of the player
  TFormStorage* FormStorage1;
  TFontDialog* FontDialog;
  TSaveDialog* SaveDialog;
  TPopupMenu *EQPopup = nullptr, *RevPopup = nullptr;
  // Files dropped on the device list, the player panel and the transfer list.
  TDropFileTarget *DropFileTarget1, *DropFileTarget2, *DropFileTarget3;

  // ---- program-wide state of the device explorer
  TStringList* SelFiles = nullptr;
  TStringList* PlaySelFiles = nullptr;
  TStringList* SentFiles = nullptr;
  int TransferCount = 0;
  // The file mask last given to the shell list and the combo's index then.
  std::wstring LastMask;
  int LastMaskIndex = -1;
  int StatCallCount = 0;
  // The player panel's sound settings, stored in Dovrel.ini (player/SoundPanel.cpp).
  dovrel::SoundSettings Sound{static_cast<dovrel::SoundView&>(*this)};
  int& EQMode = Sound.EQMode;
  int& SPMode = Sound.SPMode;
  int& RevMode = Sound.RevMode;
  bool& MTMode = Sound.MTMode;
  std::vector<std::wstring>& ReverbNames = Sound.ReverbNames;
  std::wstring ExeDir, MP3Dir, CDDBDir, ReverbIniPath, SettingsPath;

  dovrel::DevicePane& Device() { return *pane_; }

  // ---- handlers
  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void FormDestroy(TObject* Sender);
  void FormResize(TObject* Sender);
  void Splitter1CanResize(TObject* Sender, int& NewSize, bool& Accept);
  void Splitter2CanResize(TObject* Sender, int& NewSize, bool& Accept);
  void Splitter2Moved(TObject* Sender);
  void Panel6Resize(TObject* Sender);
  void Exit1Click(TObject* Sender);
  void About1Click(TObject* Sender);
  void TimerFirstTimer(TObject* Sender);
  void TimerTimer(TObject* Sender);
  void btnFMC0Click(TObject* Sender);
  void MMCRefreshButtonClick(TObject* Sender);
  void lvwBrinEnter(TObject* Sender);
  void lvwBrinMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void lvwBrinKeyUp(TObject* Sender, WORD& Key, TShiftState Shift);
  void lvwBrinPopupMenuPopup(TObject* Sender);

  // ---- the PC pane (pc/PcPane.cpp)
  void ParentButtonClick(TObject* Sender);
  void PropertiesButtonClick(TObject* Sender);
  void RefreshButtonClick(TObject* Sender);
  void DeleteButtonClick(TObject* Sender);
  void CutButtonClick(TObject* Sender);
  void CopyButtonClick(TObject* Sender);
  void PasteButtonClick(TObject* Sender);
  void btnNewClick(TObject* Sender);
  void SpeedButton1Click(TObject* Sender);
  void SpeedButton5Click(TObject* Sender);
  void mnuFindClick(TObject* Sender);
  void cmbMaskChange(TObject* Sender);
  void cmbMaskExit(TObject* Sender);
  void cmbMaskKeyUp(TObject* Sender, WORD& Key, TShiftState Shift);
  void ShellListViewPopulated(TObject* Sender);
  void ShellListViewMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void ShellListViewKeyUp(TObject* Sender, WORD& Key, TShiftState Shift);
  void ShellTreeKeyUp(TObject* Sender, WORD& Key, TShiftState Shift);
  void ShellComboKeyUp(TObject* Sender, WORD& Key, TShiftState Shift);
  void GetStatistics();
  uint64_t GetSelectedSize(uint64_t& Needed);
  uint64_t GetTotalSize();
  uint64_t GetDiskFreeKB();
  void ShellFind(const std::wstring& Folder);
  static bool FolderExists(const std::wstring& Path);
  void ApplyMask();
  void ShellVerb(const std::wstring& verb);

  // ---- the player's play list and track opening (player/PlayerPanel.cpp)
  TALScrollingText* lblFile;
  TMMPCMConverter* PCMConverter;
  TMMWaveFile* WaveFile;
  TMMWaveOut* WaveOut;
  TSpeedButton *btnPlay, *btnPause, *btnStop, *btnPrev, *btnNext;
  std::unique_ptr<PlayerDeck> Player;  // the play list, the transport and the chain they drive
  // ---- the CD drives of the player (cd/CdDrives.cpp)
  TMMCDReader* CDReader;
  bool CDChanged = false;  // the drive's door was seen open since the last OpenCDDevice
  void SelectCDDrive(const std::wstring& Path);
  void OpenCDDevice(int DeviceIndex);
  void GotoFirstCDDrive();
  void ShowCDDrive(const std::wstring& Path);
  void btnPlayClick(TObject* Sender);
  void btnPauseClick(TObject* Sender);
  void btnStopClick(TObject* Sender);
  void btnPrevClick(TObject* Sender);
  void btnNextClick(TObject* Sender);
  // The rest of the player panel (player/PlayerPanel.cpp): skips, volume, position bar,
  // time digits, format displays, state pictures, popup menu and timer.
  TSpeedButton *btnSkipL, *btnSkipR, *btnDecVolume, *btnIncVolume;
  TMMLEDDigit *mm2, *mm1, *digit, *ss2, *ss1;
  TMMLevel* Gauge;
  TMMLEDPanel *ledRate, *ledBitRate;
  TLabel *Label18, *lblBitRate, *lblLayer, *lblLayer2;
  TMMLEDMode* ledMode;
  TImage *ImageState, *ImageEOF;
  TPopupMenu* PopupMenu;
  TMenuItem *Preferences1, *Play1, *Pause1, *Stop1, *Previous1, *Next1, *PlayList1;
  TMMHiTimer* HiTimer;
  dovrel::TimeLeds TimeDigits;  // LastMin and LastSec of the time display
  void btnSkipLClick(TObject* Sender);
  void btnSkipRClick(TObject* Sender);
  void btnDecVolumeClick(TObject* Sender);
  void btnIncVolumeClick(TObject* Sender);
  void GaugeMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void HiTimerTimer(TObject* Sender);
  void PopupMenuPopup(TObject* Sender);
  void ShowTimeLEDs(int32_t Milliseconds);
  void ShowTrackInfo();
  void LoadStateBitmap(TImage* Image, const wchar_t* ResourceName);
  void SetUpPlayer();     // FormCreate's part
  void ShutDownPlayer();  // FormCloseQuery's part
  void DropFileTarget2Drop(TObject* Sender, TShiftState Shift, POINT Point, DWORD& Effect);
  void ShellListViewDblClick(TObject* Sender);
  void ShellListViewKeyPress(TObject* Sender, wchar_t& Key);
  void PlayCommandLineFile();
  TTimer* CommandLinePlayTimer = nullptr;  // plays it once the window shows
  void BuildPlayList();
  bool AddToPlayList(const std::wstring& Path);
  bool OpenCommandLineFile(const std::wstring& Path);
  bool OpenTrack(int Index);
  static std::wstring CommandLineFile();

  // ---- sound settings: effects, meters and spectrum (player/SoundPanel.cpp)
  TMMVolume* PreAmp;
  TMMEqualizer* EQ;
  TMMReverb* Reverb;
  TMMLevelScale* MMLevelScale1;
  TLabel *Label2, *Label3, *Label4;
  // The meters and the spectrum of the player panel, fed from the wave output.
  TMMConnector* MMConnector1;
  TMMLevel *MMLevel1, *MMLevel2;
  TMMMeter *Meter1, *Meter2;
  TMMSpectrum* MMSpectrum1;
  void EQSet();
  void lblEQClick(TObject* Sender);
  void mnuEQClick(TObject* Sender);
  void lblRevClick(TObject* Sender);
  void mnuRevClick(TObject* Sender);
  void Meter1Click(TObject* Sender);
  void MMSpectrum1Click(TObject* Sender);
  // ---- CD titles from the disc database (cd/CddbLookup.cpp)
  TMMCDDB* CDDB = nullptr;
  std::unique_ptr<TCDReaderDisc> CDDBDisc;  // the client's view of CDReader
  uint32_t CDDiscID = 0;   // the disc whose titles are loaded, 0 for none
  TSpeedButton* btnCDDB;   // the lookup command; hidden on the player panel
  TTimer* TimerCD;         // the CD watch: forgets the titles when the door opens
  void CreateCDDB();
  void btnCDDBClick(TObject* Sender);
  void TimerCDTimer(TObject* Sender);
  bool HasAudioTrack();
  // The titles of CD track T (from 0) for the track display: loaded from the
  // disc's cache file unless they are the disc's already.
  void CDTrackTitle(int T, std::wstring& Artist, std::wstring& Title);
  void CDDBState(TObject* Sender, const std::wstring& Msg);
  void CDDBError(TObject* Sender, const std::wstring& Msg, bool& Handled);
  void CDDBSelectMatch(TObject* Sender, const TMMCDDBMatches& Matches, int& Match);
  // Looks the disc up behind the progress dialog, the other windows
  // disabled, and keeps the titles in their cache file. True when the disc
  // has titles now.
  bool LookupCDTitles();

  // ---- sending (device/Sending.cpp)
  void btnDownClick(TObject* Sender);
  void DropFileTarget1Drop(TObject* Sender, TShiftState Shift, POINT Point, DWORD& Effect);
  int AddItem2lvwBrinCopy(const std::wstring& Path, int64_t Size);
  bool IsVoiceFile(const std::wstring& Path) override;
  static int64_t GetFileSizeByName(const std::wstring& Path);
  void VoiceOnlyMsg(const std::wstring& Path);
  void UnformatMsg();

  // ---- the transfer list (transfer/TransferListPane.cpp)
  void btnTLAddClick(TObject* Sender);
  void btnTLRemoveClick(TObject* Sender);
  void btnTLClearClick(TObject* Sender);
  void btnTLMoveUpClick(TObject* Sender);
  void btnTLMoveDownClick(TObject* Sender);
  void btnTLSaveClick(TObject* Sender);
  void btnTLDownClick(TObject* Sender);
  void btnTLCancelClick(TObject* Sender);
  void TimerTLAddTimer(TObject* Sender);
  void lbxTransDrawItem(TListItem* Item, RECT Rect, TOwnerDrawState State);
  void lbxTransDblClick(TObject* Sender);
  void lbxTransEnter(TObject* Sender);
  void lbxTransKeyUp(TObject* Sender, WORD& Key, TShiftState Shift);
  void DropFileTarget3Drop(TObject* Sender, TShiftState Shift, POINT Point, DWORD& Effect);
  void Panel7Resize(TObject* Sender);
  // An add to the transfer list runs, or waits for the one before it.
  bool TransListAdding() const;
  void RefreshTLSize();
  bool FindSameName(const std::wstring& Name);
  // The play list's entries added as rows, as any add of a play list adds them.
  void LoadM3UToTransList(const std::wstring& M3UPath);
  bool SaveTransListM3U(const std::wstring& Path);

  // ---- ID3 tags (tags/TagCommand.cpp)
  void mnuID3TagClick(TObject* Sender);

  // ---- conversions (convert/ConversionCommands.cpp)
  void mnuWAVSC4Click(TObject* Sender);
  void mnuSC4WAVClick(TObject* Sender);
  bool IsReadOnlyTarget();
  // ---- receiving, deleting, moving, printing and formatting (device/Receiving.cpp)
  void btnUpClick(TObject* Sender);
  int MMC2Hard(const std::wstring& Path, uint64_t Size);
  void SLVUpdate();
  void MMCDeleteButtonClick(TObject* Sender);
  void DeleteFM();
  void DelItem2lvwBrin(const std::vector<std::wstring>& Names);
  void btnMoveUpClick(TObject* Sender);
  void btnMoveDownClick(TObject* Sender);
  void OneFileOnlyMsg();
  void btnPrintClick(TObject* Sender);
  // Rows of the device list dragged onto the PC list are fetched into its
  // folder, as by btnUp.
  TDropPrivateSource* lvwBrinDragSource;
  TDropPrivateTarget* ShellListDropTarget;
  void lvwBrinStartDrag(TObject* Sender);
  void ShellListDropTargetDrop(TObject* Sender, TShiftState Shift, POINT Point, DWORD& Effect);
  void mnuFormatFlashClick(TObject* Sender);
  int G_FATFormat() override;

  // Brings the program to the front; every transfer and format ends with it.
  void ForceFGWindow();
  // The folder whose button is down.
  int CardNumber();

 private:
  void CreateMenus();
  void CreateTop();
  void CreateMiddle();
  void CreateBottom();
  void CreateDevicePane();
  void CreateShellViews();
  void CreateTransferPane();
  void SetTransferCaptions();
  // Adds the files (and the entries of the play lists among them) after
  // the adds before, on the add thread.
  void AddToTransList(const std::vector<std::wstring>& Paths, bool fromDrop);
  void StartTransAdd();
  void TransAddReported(const dovrel::TransAddNews& news);
  // Stops the running add and drops those waiting; what was added stays.
  void CancelTransAdds();
  // The same, waiting for the add's thread to end; at close.
  void ShutDownTransAdds();
  void PlayListCut(int limit);
  void MoveTransRow(bool up);
  // True when a formatted player is there (else the not-formatted box); the
  // poll is then paused and the device rows unselected, for SendBatch.
  bool ReadyToSend();
  void SendBatch(const std::vector<std::wstring>& paths);
  void WireDeviceCommands();
  void MoveRow(bool up);
  TSpeedButton* NewButton(TWinControl* parent, const wchar_t* name, int left, int top, int width = 23);
  void SetCaptions();
  void BuildPresetPopups();
  void ApplySettings(const dovrel::Settings& s);
  void FitPanes();
  dovrel::Settings CollectSettings();
  void CreateStorage();

  void CreatePlayer();
  void CreatePlayerDisplays();
  void SetPlayerCaptions();
  void ApplyTrackInfo(const dovrel::TrackInfo& info);
  void ConnectPlayer();
  void CreateSoundSettings();
  void CreateMeterDisplays();

  // SoundView
  void ShowEqualizer(const dovrel::EqPreset& preset) override;
  void ShowReverbOff() override;
  void ShowReverb(const std::wstring& name) override;
  void FlipMeters() override;
  void ShowSpectrum(dovrel::SpectrumKind kind, int numPeaks) override;

  // DevicePaneView
  void SetStateText(const std::wstring& text) override;
  void SetFlashText(const std::wstring& text) override;
  bool LedOn() override;
  void SetLed(bool on) override;
  void SetFirmwareText(const std::wstring& text) override;
  int FolderInUse() override;
  int RowCount() override;
  int AddRow(const std::wstring& name, const std::wstring& sizeText, uint64_t bytes) override;
  void SelectRow(int row) override;
  void ShowRowAndFocus(int row) override;
  void ClearRows() override;
  void BeginUpdate() override;
  void EndUpdate() override;
  int SelectedCount() override;
  uint64_t SelectedBytes() override;
  uint64_t TotalBytes() override;
  bool ListHasFocus() override;
  void SetStatusPanel(int panel, const std::wstring& text) override;
  void SetUsage(int percent, const std::wstring& hint) override;
  void SetFreeText(const std::wstring& text) override;
  void SetNeededText(const std::wstring& text, uint32_t colour) override;
  bool PollEnabled() override;
  void SetPollEnabled(bool on) override;
  void SetWaitCursor(bool on) override;
  void Warning(const std::wstring& text) override;
  bool AskYesNo(const std::wstring& text) override;
  void ClusterSizeChanged() override { GetStatistics(); }
  void PcStatistics() override { GetStatistics(); }

  // SendView
  int Folder() override { return CardNumber(); }
  std::wstring RowName(int row) override;
  uint64_t RowBytes(int row) override;
  uint64_t DeviceFree() override;
  uint32_t DeviceClusterSize() override;
  bool ReadRowsAgain() override;
  void ForceFront() override { ForceFGWindow(); }
  void Information(const std::wstring& text) override;
  bool AskOverwrite(const std::wstring& text) override;
  bool Transfer(const std::wstring& path, const std::wstring& deviceName) override;
  void AppendRow(const std::wstring& name, uint64_t bytes) override;
  void ReplaceRow(int row, const std::wstring& name, uint64_t bytes) override;

  // TransListView
  int TransRowCount() override;
  std::wstring TransRowCaption(int row) override;
  void AppendTransRow(const std::wstring& caption) override;
  void AppendTransRows(const std::vector<std::wstring>& captions) override;
  void SetTransRowCaption(int row, const std::wstring& caption) override;
  int TransTextWidth(const std::wstring& text) override;
  void SetTransNeeded(uint64_t bytes) override;
  void SetTransCountText(const std::wstring& text) override;
  void SetTransColumnWidth(int width) override;

  // FormatHost
  void FlashFormatted(bool formatted) override;

  // TransFiles: an add calls these on its own thread. They look at the PC's
  // files only and touch nothing of this window.
  bool IsFile(const std::wstring& path) override;
  int64_t FileSize(const std::wstring& path) override;
  bool IsCdTrack(const std::wstring& path) override;
  std::wstring MpegInfo(const std::wstring& path) override;
  bool ReadListText(const std::wstring& path, std::string& bytes, bool& cut) override;
  std::wstring FromAnsi(const std::string& text) override;
  std::string ToAnsi(const std::wstring& text) override;
  std::wstring LongPath(const std::wstring& path) override;

  std::unique_ptr<dovrel::DevicePane> pane_;
  dovrel::Sender sender_{static_cast<dovrel::SendView&>(*this)};
  dovrel::Settings kept_;  // keys of panes that are not built yet keep their values
  TCursor savedCursor_ = crDefault;
  std::wstring storedPath_;  // the shell list's folder as the settings keep it
  TSettingsWriter settings_;  // Dovrel.ini: a file that cannot be written is said once
  std::vector<std::wstring> received_;  // names fetched by the last receive
  bool rowsDropped_ = false;             // the device rows being dragged reached the PC list
  dovrel::TransferList trans_{static_cast<dovrel::TransListView&>(*this), static_cast<dovrel::TransFiles&>(*this)};
  struct PendingTransAdd {
    std::vector<std::wstring> paths;
    bool fromDrop;
  };
  std::deque<PendingTransAdd> transAdds_;  // picks and drops waiting for the add before them
  std::unique_ptr<TransAddThread> transAdd_;
  bool transAddFromDrop_ = false;  // the running add's files were dropped
  std::vector<int> transAddCuts_;  // play lists the running add cut short, at this many entries
  HDC measureDc_ = nullptr;        // where the transfer list's texts are measured
};

extern TMainForm* MainForm;

// The boxes that ask for a selection of the right kind of file.
void SelectWAVMsg();
void SelectMP3Msg();
void SelectDVFMsg();

// The title cache files of the disc in CDDBDir (cd/CddbCache.h); reading
// sets CDDiscID.
bool WriteCDDBCache(TMMCDDB* Client);
bool ReadCDDBCache(TMMCDDB* Client);  // true when the disc's file has titles
// ".cda" on a CD-ROM drive: an audio-CD track, played but never sent.
bool IsCdRomTrack(const std::wstring& path);
