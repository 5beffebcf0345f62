// TMainForm, the explorer's main window: the player panel on top, the PC's
// folders in the middle, the transfer list and the player's file list below.
// This unit holds the frame (start, settings, close) and the device pane.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DevicePane.h"
#include "LedAuto.h"
#include "Settings.h"
#include "formstorage/formstorage.h"
#include "mmtools/mmmpeg.h"
#include "vcl/comctrls.h"
#include "vcl/dialogs.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/menus.h"
#include "vcl/stdctrls.h"

class TMainForm : public TForm, private dovrel::DevicePaneView {
 public:
  explicit TMainForm(TComponent* owner);
  ~TMainForm() override;

  // ---- menus
  TMainMenu* MainMenu1;
  TMenuItem *File1, *mnuFormatFlash, *N1, *Exit1;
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
  TComboBox* ShellCombo;

  // ---- middle: the PC pane
  TPanel* ShellTree;
  TSplitter* Splitter1;
  TPanel* ShellListView;

  // ---- bottom: transfer list and device pane
  TSplitter* Splitter2;
  TPanel* Panel2;
  TPanel* Panel5;
  TLabel *Label9, *stxMSelect, *Label8, *stxMFree, *Label10, *lblTLFCount;
  TListBox* lbxTrans;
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
  TMMMPEGFile* MpegFile;  // the MPEG source of the player
  TFormStorage* FormStorage1;
  TFontDialog* FontDialog;
  TSaveDialog* SaveDialog;
  TPopupMenu *EQPopup = nullptr, *RevPopup = nullptr;

  // ---- program-wide state of the device explorer
  TStringList* SelFiles = nullptr;
  TStringList* PlaySelFiles = nullptr;
  TStringList* SentFiles = nullptr;
  int TransferCount = 0;
  // The player panel's settings, stored in Dovrel.ini.
  int EQMode = 0, SPMode = 0, RevMode = 0;
  bool MTMode = false;
  std::vector<std::wstring> ReverbNames;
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
  void mnuEQClick(TObject* Sender);
  void mnuRevClick(TObject* Sender);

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
  TSpeedButton* NewButton(TWinControl* parent, const wchar_t* name, int left, int top, int width = 23);
  void SetCaptions();
  void BuildPresetPopups();
  void ApplySettings(const dovrel::Settings& s);
  dovrel::Settings CollectSettings();
  void CreateStorage();
  // Tells the user once that Dovrel.ini could not be written.
  void SettingsNotSaved();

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

  std::unique_ptr<dovrel::DevicePane> pane_;
  dovrel::Settings kept_;  // keys of panes that are not built yet keep their values
  std::wstring shellViewStyle_ = L"vsReport";
  std::wstring shellPath_ = L"C:\\";
  TCursor savedCursor_ = crDefault;
  bool settingsNotSavedShown_ = false;
};

extern TMainForm* MainForm;

// The device layer the explorer works through: Ostrel.
dovrel::DeviceLink& DeviceLayer();
