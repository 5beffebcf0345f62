// The main window: its layout, start, settings and close.
#include "MainForm.h"

#include <mmsystem.h>
#include <shellapi.h>
#include <ole2.h>

#include "Dialogs.h"
#include "Glyphs.h"
#include "Startup.h"
#include "VoiceFiles.h"

// The form of the running program, null until something assigns it; Mail.cpp's functions take the
// form as `this` rather than through this pointer.
TKM5531Form* KM5531Form = nullptr;

namespace pellori_text {
const wchar_t* const Title = L"Quillon";
const wchar_t* const Confirm = L"확인";
const wchar_t* const SaveChanges = L"변경된 파일을 저장하시겠습니까?";
const wchar_t* const NewCaption = L"Quillon [새파일]";
const wchar_t* const DiskFull = L"디스크의 빈 영역이 부족합니다!";
const wchar_t* const Warning = L"경고";
// Ends in a carriage return, so the file name that MailClick appends after it starts on a line of
// its own in the message box.
const wchar_t* const NoAnsiName = L"이 파일 이름은 시스템의 문자 코드로 쓸 수 없고 짧은 이름도 없습니다.\r";
}  // namespace pellori_text

namespace {

// Mail.cpp keeps its own copy of this name in its own anonymous namespace; both files read and
// write the same "Main" section of PELLORI.INI.
const wchar_t* const kSection = L"Main";
// Pairs of description and pattern: the first file type is the voice file, the second the
// self-playing file.
const wchar_t* const kFilter = L"음성파일 (*.dvf)|*.dvf|음성파일+재생기 (*.exe)|*.exe";

// Panels docked alTop stack in the order they are made: the tool bar (35), then the title strip
// (22), then the transport (35). The width of 272 matches the client width that the constructor
// sets.
TPanel* NewPanel(TForm* form, int height) {
  auto* p = new TPanel(form);
  p->SetParent(form);
  p->SetBounds(0, 0, 272, height);
  p->SetAlign(alTop);
  return p;
}

// A 25-pixel button at top 5 in a 35-pixel panel leaves 5 pixels above and below; callers space
// the buttons 29 apart, so 6, 35, ... 238, and the last one ends at 263.
TSpeedButton* NewButton(TForm* form, TPanel* panel, int left, const char* glyph) {
  auto* b = new TSpeedButton(form);
  b->SetParent(panel);
  b->SetBounds(left, 5, 25, 25);
  PaintGlyph(b->Glyph, glyph);
  return b;
}

}  // namespace

// The controls are built first and their events bound afterwards, so every handler's target field
// already exists when it is bound.
TKM5531Form::TKM5531Form(TComponent* owner) : TForm(owner, L"TKM5531Form") {
  SetBorderStyle(bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetClientSize(272, 206);
  SetCaption(L"Quillon");
  CreateToolBar();
  CreateTransport();
  CreateClocks();
  StatusBar = new TStatusBar(this);
  StatusBar->SetParent(this);
  StatusBar->SetAlign(alBottom);
  StatusBar->AddPanel(120);
  StatusBar->AddPanel(116);
  // Panel widths of 120 + 116 + 36 make 272, the window's client width.
  StatusBar->AddPanel(36)->Alignment = taCenter;
  OpenDialog = new TOpenDialog(this);
  SaveDialog = new TSaveDialog(this);
  CreateMenu();
  // Starts disabled with a 100 ms period; according to the header, it opens a hand-over that had
  // to wait.
  HandOverTimer = new TTimer(this);
  HandOverTimer->SetEnabled(false);
  HandOverTimer->SetInterval(100);
  HandOverTimer->OnTimer = bind(this, &TKM5531Form::HandOverTimerTimer);
  OnCreate = bind(this, &TKM5531Form::FormCreate);
  OnShow = bind(this, &TKM5531Form::FormShow);
  OnCloseQuery = bind(this, &TKM5531Form::FormCloseQuery);
  // Routes the hand-over of a second start, the wave-out and wave-in buffer messages, and files
  // dropped from the shell to their handlers.
  Messages(this, {{WM_COPYDATA, &TKM5531Form::WMCopyData},
                  {MM_WOM_DONE, &TKM5531Form::MMWomDone},
                  {MM_WIM_DATA, &TKM5531Form::MMWimData},
                  {WM_DROPFILES, &TKM5531Form::WMDropFiles}});
}

TKM5531Form::~TKM5531Form() = default;

void TKM5531Form::CreateToolBar() {
  Panel1 = NewPanel(this, 35);
  SBNew = NewButton(this, Panel1, 6, "new");
  SBOpen = NewButton(this, Panel1, 35, "open");
  SBSave = NewButton(this, Panel1, 64, "save");
  SBDelB = NewButton(this, Panel1, 93, "cutbefore");
  SBDelA = NewButton(this, Panel1, 122, "cutafter");
  SBVoice = NewButton(this, Panel1, 151, "voice");
  SBVol = NewButton(this, Panel1, 180, "volume");
  SBMail = NewButton(this, Panel1, 209, "mail");
  SBMailP = NewButton(this, Panel1, 238, "mailplayer");
  // Both mail buttons call MailClick, which tells them apart by Sender: SBMail sends without the
  // player, and SBMailP (as the other) sends with it.
  SBNew->OnClick = bind(this, &TKM5531Form::NewClick);
  SBOpen->OnClick = bind(this, &TKM5531Form::OpenClick);
  SBSave->OnClick = bind(this, &TKM5531Form::SaveClick);
  SBDelB->OnClick = bind(this, &TKM5531Form::SBDelBClick);
  SBDelA->OnClick = bind(this, &TKM5531Form::SBDelAClick);
  SBVoice->OnClick = bind(this, &TKM5531Form::VoiceClick);
  SBVol->OnClick = bind(this, &TKM5531Form::mnuVolClick);
  SBMail->OnClick = bind(this, &TKM5531Form::MailClick);
  SBMailP->OnClick = bind(this, &TKM5531Form::MailClick);
  // The cut buttons start disabled; CreateMenu disables the matching menu items in the same way.
  SBDelB->SetEnabled(false);
  SBDelA->SetEnabled(false);

  Panel4 = NewPanel(this, 22);
  Label4 = new TLabel(this);
  Label4->SetParent(Panel4);
  Label4->SetBounds(8, 4, 140, 14);
  Label2 = new TLabel(this);
  Label2->SetParent(Panel4);
  Label2->SetBounds(150, 4, 64, 14);
  imgDDC = new TImage(this);
  imgDDC->SetParent(Panel4);
  imgDDC->SetBounds(220, 3, 20, 16);
  PaintGlyph(imgDDC->Picture, "dvf");
  imgDDE = new TImage(this);
  imgDDE->SetParent(Panel4);
  imgDDE->SetBounds(245, 3, 20, 16);
  PaintGlyph(imgDDE->Picture, "exe");
  // Both images share one pair of handlers, which receive the clicked image as Sender.
  for (TImage* image : {imgDDC, imgDDE}) {
    image->Center = true;
    image->Transparent = true;
    image->Cursor = crDrag;
    image->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
      imgDDCMouseDown(s, b, sh, x, y);
    };
    image->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { imgDDCMouseMove(s, sh, x, y); };
  }
  DropSource1 = new TDropFileSource(this);
  DropSource1->OnDrop = bind(this, &TKM5531Form::DropSource1drop);
}

void TKM5531Form::CreateTransport() {
  Panel5 = NewPanel(this, 35);
  SBFB = NewButton(this, Panel5, 24, "back");
  SBFF = NewButton(this, Panel5, 53, "forward");
  SBPlay = NewButton(this, Panel5, 82, "play");
  SBStop = NewButton(this, Panel5, 111, "stop");
  SBRec = NewButton(this, Panel5, 156, "record");
  // The three record buttons share one glyph and one handler; the hints in FormCreate name their
  // three compression modes.
  SBRec2 = NewButton(this, Panel5, 185, "record");
  SBRecP = NewButton(this, Panel5, 214, "record");
  SBFB->OnClick = bind(this, &TKM5531Form::SBFBClick);
  SBFF->OnClick = bind(this, &TKM5531Form::SBFFClick);
  SBPlay->OnClick = bind(this, &TKM5531Form::PlayClick);
  SBStop->OnClick = bind(this, &TKM5531Form::StopClick);
  for (TSpeedButton* b : {SBRec, SBRec2, SBRecP}) b->OnClick = bind(this, &TKM5531Form::RecClick);
  for (TSpeedButton* b : {SBFB, SBFF, SBPlay}) b->SetEnabled(false);

  TrackBar = new TMousebar(this);
  TrackBar->Frequency = 1638;
  TrackBar->TickMarks = tmBottomRight;
  TrackBar->SetParent(this);
  TrackBar->SetBounds(13, 96, 246, 18);
  // Bar positions run from 0 to pellori::kTrackMax; Editing.cpp converts them to and from time
  // counts and file positions.
  TrackBar->SetRange(0, pellori::kTrackMax);
  TrackBar->SetEnabled(false);
  TrackBar->OnChange = bind(this, &TKM5531Form::TrackBarChange);
  TrackBar->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    TrackBarMouseUp(s, b, sh, x, y);
  };
}

TDisplay* TKM5531Form::NewDigit(int left, int top, int width) {
  auto* d = new TDisplay(this);
  d->SetBounds(left, top, width, 27);
  d->SetDigitStyle(ds5x7Dot);
  // A full digit (width 21) gets 3-pixel dots and starts at '0'; a colon (width 13) gets 2-pixel
  // dots and shows ':'.
  d->SetSegWidth(width == 21 ? 3 : 2);
  d->SetMargin(2);
  d->SetOnColor(clWhite);
  d->SetOffColor(clMaroon);
  // Outlines in the fill colours: 3-pixel dots keep their colour whole.
  d->SetPenOnColor(clWhite);
  d->SetPenOffColor(clMaroon);
  d->SetDigit(width == 21 ? '0' : ':');
  d->SetParent(this);
  return d;
}

// Two clocks of six digits and two colons. A digit's dots fill its middle
// 15 pixels, so neighbours overlap on their margins; each is made after its
// right neighbour and so lies below it.
void TKM5531Form::CreateClocks() {
  Label3 = new TLabel(this);
  Label3->SetParent(this);
  Label5 = new TLabel(this);
  Label5->SetParent(this);
  const int top = 145;
  // Digits are 18 apart, so two 21-wide digits overlap by 3. A colon at 36 ends at 49, which
  // overlaps the next digit at 45 by 4.
  const int offsets[8] = {0, 18, 36, 45, 63, 81, 90, 108};  // digit, digit, colon, ...
  // Goes from i = 7 down to 0, so each cell is made after the one to its right; indices 2 and 5
  // are the colons.
  auto group = [&](int left, TDisplay** cells[8]) {
    for (int i = 7; i >= 0; --i) {
      const bool colon = i == 2 || i == 5;
      *cells[i] = NewDigit(left + offsets[i], top, colon ? 13 : 21);
    }
  };
  // Each array lists the cells left to right, ending in the seconds digits; these are the fields
  // that the display functions write.
  TDisplay** elapsed[8] = {&dspT6, &dspT5, &Display2, &dspT4, &dspT3, &Display1, &dspT2, &dspT1};
  TDisplay** total[8] = {&dsptT6, &dsptT5, &Display10, &dsptT4, &dsptT3, &Display8, &dsptT2, &dsptT1};
  // The right-hand clock is made first, so every cell across both clocks is still made after its
  // right neighbour. The elapsed clock's last cell ends at 4 + 108 + 21 = 133, before the total
  // clock starts at 140.
  group(140, total);
  group(4, elapsed);

  // In each colour, the maximum is four times the segment count: 14 and 56, 7 and 28, 4 and 16.
  DBMeter = new Tdbmeter(this);
  DBMeter->SetBounds(11, 177, 250, 7);
  DBMeter->SetGreens(14);
  DBMeter->SetGreenMax(56);
  DBMeter->SetYellows(7);
  DBMeter->SetYellowMax(28);
  DBMeter->SetReds(4);
  DBMeter->SetRedMax(16);
  DBMeter->SetParent(this);
}

void TKM5531Form::CreateMenu() {
  MainMenu1 = new TMainMenu(this);
  // Every item starts with the caption "-" until FormCreate sets the real text. A zero shortcut
  // means no key is assigned, and a null handler leaves a top-level menu without an OnClick.
  auto item = [this](TMenuItem* parent, TShortCut shortCut, void (TKM5531Form::*handler)(TObject*)) {
    auto* m = new TMenuItem(this);
    m->SetCaption(L"-");
    if (shortCut) m->SetShortCut(shortCut);
    if (handler) m->OnClick = bind(this, handler);
    parent->Add(m);
    return m;
  };
  TMenuItem* root = MainMenu1->Items();
  MFile = item(root, 0, nullptr);
  MNew = item(MFile, ShortCut('N', scCtrl), &TKM5531Form::NewClick);
  MOpen = item(MFile, ShortCut('O', scCtrl), &TKM5531Form::OpenClick);
  MSave = item(MFile, ShortCut('S', scCtrl), &TKM5531Form::SaveClick);
  MSaveAs = item(MFile, 0, &TKM5531Form::SaveAsClick);
  MExit = item(MFile, 0, &TKM5531Form::ExitClick);
  MEdit = item(root, 0, nullptr);
  MDelB = item(MEdit, ShortCut('B', scCtrl), &TKM5531Form::SBDelBClick);
  MDelA = item(MEdit, ShortCut('D', scCtrl), &TKM5531Form::SBDelAClick);
  MControl = item(root, 0, nullptr);
  // F2 to F5 follow the same order (Play, back, forward, stop) as the global hot keys
  // Ctrl+Shift+F2 to F5 in RegisterHK.
  MPlay = item(MControl, ShortCut(VK_F2, 0), &TKM5531Form::PlayClick);
  MFB = item(MControl, ShortCut(VK_F3, 0), &TKM5531Form::SBFBClick);
  MFF = item(MControl, ShortCut(VK_F4, 0), &TKM5531Form::SBFFClick);
  MStop = item(MControl, ShortCut(VK_F5, 0), &TKM5531Form::StopClick);
  MRec = item(MControl, ShortCut(VK_F6, 0), &TKM5531Form::RecClick);
  MRec2 = item(MControl, ShortCut(VK_F7, 0), &TKM5531Form::RecClick);
  MRecP = item(MControl, ShortCut(VK_F8, 0), &TKM5531Form::RecClick);
  MOption = item(root, 0, nullptr);
  V1 = item(MOption, ShortCut(VK_F10, 0), &TKM5531Form::mnuVolClick);
  MVoice = item(MOption, ShortCut('E', scCtrl), &TKM5531Form::VoiceClick);
  mnuMailProg = item(MOption, 0, &TKM5531Form::mnuMailProgClick);
  MTop = item(MOption, ShortCut('T', scCtrl), &TKM5531Form::MTopClick);
  MMail = item(root, 0, nullptr);
  // MailClick sends without the player only when Sender is MMailSend or SBMail, so MMailSendP
  // sends with it.
  MMailSend = item(MMail, 0, &TKM5531Form::MailClick);
  MMailSendP = item(MMail, 0, &TKM5531Form::MailClick);
  H1 = item(root, 0, nullptr);
  A1 = item(H1, 0, &TKM5531Form::A1Click);
  for (TMenuItem* m : {MPlay, MFB, MFF, MDelB, MDelA}) m->SetEnabled(false);
  SetMenu(MainMenu1);
}

// ---- start -------------------------------------------------------------------------------------

void TKM5531Form::FormCreate(TObject*) {
  // 1. Texts: the Korean captions, hints and filters.
  Font.SetName(L"굴림");
  Font.SetSize(9);
  SetCaption(pellori_text::NewCaption);
  for (TLabel* l : {Label4, Label2}) {
    l->Font.SetName(L"MS Sans Serif");
    l->Font.SetSize(8);
  }
  Label4->SetCaption(L"Voice Mail && Voice Memo");
  Label2->SetCaption(L"Drag && Drop");
  Label3->SetCaption(L"시간 (시:분:초)");
  Label3->SetBounds(32, 130, 110, 13);
  Label5->SetCaption(L"총시간 (시:분:초)");
  Label5->SetBounds(152, 130, 116, 13);
  // Each menu item gets its real caption here, replacing the "-" set by CreateMenu.
  const std::pair<TMenuItem*, const wchar_t*> captions[] = {
      {MFile, L"파일"},
      {MNew, L"새파일(&N)"},
      {MOpen, L"열기(&O)..."},
      {MSave, L"저장(&S)"},
      {MSaveAs, L"다른 이름으로 저장(&A)..."},
      {MExit, L"종료(&X)"},
      {MEdit, L"편집"},
      {MDelB, L"현재 위치 앞부분 삭제(&B)..."},
      {MDelA, L"현재 위치 뒷부분 삭제(&A)..."},
      {MControl, L"동작"},
      {MPlay, L"재생(&P)"},
      {MFB, L"뒤로 이동(&B)"},
      {MFF, L"앞으로 이동(&F)"},
      {MStop, L"일시정지/정지(&S)"},
      {MRec, L"녹음 (20:1 압축, SP 모드)(&R)"},
      {MRec2, L"녹음 (16:1 압축, HQ 모드)(&E)"},
      {MRecP, L"녹음 (9:1 압축, SHQ 모드)(&C)"},
      {MOption, L"옵션"},
      {V1, L"볼륨 조절(&V)..."},
      {MVoice, L"목소리 효과(&E)..."},
      {mnuMailProg, L"메일 프로그램(&M)..."},
      {MTop, L"항상 위에 표시(&T)"},
      {MMail, L"보내기"},
      {MMailSend, L"음성편지 보내기(&S)..."},
      {MMailSendP, L"음성편지 보내기 (재생기 포함)(&D)..."},
      {H1, L"도움말"},
      {A1, L"Quillon 정보(&A)..."},
  };
  for (const auto& c : captions) c.first->SetCaption(c.second);
  const std::pair<TControl*, const wchar_t*> hints[] = {
      {SBNew, L"새파일"},
      {SBOpen, L"열기"},
      {SBSave, L"저장"},
      {SBDelB, L"현재 위치 앞부분 삭제"},
      {SBDelA, L"현재 위치 뒷부분 삭제"},
      {SBVoice, L"목소리 효과"},
      {SBVol, L"볼륨 조절"},
      {SBMail, L"음성편지 보내기 : 음성파일 (.DVF)\r(받는 사람이 Quillon을 가지고 있는 경우)"},
      {SBMailP, L"음성편지 보내기 : 음성파일+재생기 (.EXE)\r(받는 사람이 Quillon을 안 가지고 있는 경우)"},
      {imgDDC, L"음성파일 (.DVF)"},
      {imgDDE, L"음성파일+재생기 (.EXE)"},
      {SBFB, L"뒤로 이동"},
      {SBFF, L"앞으로 이동"},
      {SBPlay, L"재생"},
      {SBStop, L"일시정지/정지"},
      {SBRec, L"녹음 (20:1 압축, SP 모드, 보통음질)"},
      {SBRec2, L"녹음 (16:1 압축, HQ 모드, 고음질)"},
      {SBRecP, L"녹음 (9:1 압축, SHQ 모드, 최상음질)"},
      {TrackBar, L"위치 이동"},
  };
  for (const auto& h : hints) h.first->SetHint(h.second);
  // The static_cast relies on TSaveDialog deriving from TOpenDialog, so both dialogs get the same
  // filter and default extension.
  for (TOpenDialog* d : {OpenDialog, static_cast<TOpenDialog*>(SaveDialog)}) {
    d->Filter = kFilter;
    d->DefaultExt = L"DVF";
  }
  // The program asks before a file is replaced (Save As), about the name it
  // writes: the dialog knows only the name before the file type's extension.
  SaveDialog->Options = ofHideReadOnly;

  // 2. The settings file and the working folder beside the executable.
  const std::wstring exeDir = ExtractFilePath(Application->ExeName());
  // Both the settings file and the DATA folder are derived from the executable's folder, not from
  // the working directory.
  IniFileName = exeDir + L"PELLORI.INI";
  // Runs when Settings.Write cannot save; per the header, this warning is shown only once.
  Settings.OnFailure = [this] {
    ShowMessageBox(Handle(), L"설정을 저장하지 못했습니다.\r" + IniFileName, pellori_text::Title, MB_ICONWARNING);
  };
  const std::wstring dataDir = exeDir + L"DATA";
  // The result is ignored: when DATA already exists the call simply fails, and the InitialDir path
  // stays valid.
  CreateDirectoryW(dataDir.c_str(), nullptr);  // it may exist already
  OpenDialog->InitialDir = SaveDialog->InitialDir = dataDir;
  // DataDir keeps the trailing backslash so that file names can be appended directly.
  DataDir = dataDir + L"\\";

  // 3. A free pair of working files; the working file starts empty.
  Doc.SetFiles(pellori::ChooseWorkFiles(pellori::fs::path(dataDir)));
  // The working file starts empty, so the cut, skip and play controls disabled above match the
  // document.
  Doc.CreateEmptyWorkFile();

  // 4.-5.
  PlayState = psIdle;
  Doc.CurMode = pellori::ModeHQ;
  // Paired with OleUninitialize at the end of FormCloseQuery.
  OleInitialize(nullptr);  // for dragging files out of the window

  // 6. Always on top, as last time.
  const bool onTop = TIniFile(IniFileName).ReadBool(kSection, L"StayOnTop", false);
  MTop->SetChecked(onTop);
  SetFormStyle(onTop ? fsStayOnTop : fsNormal);

  // 7.
  CreateHotKeys();
}

void TKM5531Form::FormShow(TObject*) {
  // Only the first show runs the rest: it accepts dropped files, restores settings and opens a
  // file named on the command line.
  if (FirstShowDone) return;
  FirstShowDone = true;
  DragAcceptFiles(Handle(), TRUE);

  TIniFile ini(IniFileName);
  // The default of 3 selects "Outlook Express", the fourth of Mail.cpp's registry client names.
  MailDlg->SetProgIndex(static_cast<int>(ini.ReadInteger(kSection, L"MailProg", 3)));
  MailDlg->cbxMRun->SetChecked(ini.ReadBool(kSection, L"MailRun", false));
  // The saved corner is clamped against the current screen size before the window is moved there.
  const pellori::WindowPos place = pellori::ClampWindowPos(
      {static_cast<int>(ini.ReadInteger(kSection, L"MainLeft", 0)),
       static_cast<int>(ini.ReadInteger(kSection, L"MainTop", 0))},
      Screen->Width(), Screen->Height());
  SetBounds(place.left, place.top, Width(), Height());

  // With no PELLORI.INI yet, the mail program dialog opens at once. Pressing OK writes MailProg
  // and MailRun, which creates the file, so the next start skips this; Cancel restores the
  // dialog's earlier values.
  if (GetFileAttributesW(IniFileName.c_str()) == INVALID_FILE_ATTRIBUTES) mnuMailProgClick(this);

  // A voice file or self-playing file named on the command line is opened
  // and played.
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  // argv[0] is the program itself, so only the first real argument counts; any further arguments
  // are ignored.
  const std::wstring arg = argv && argc > 1 ? argv[1] : L"";
  LocalFree(argv);
  // A missing name, a file that does not exist, or a failed open leaves the new empty document in
  // place.
  if (arg.empty() || !pellori::FileExists(arg) || !OpenNamedFile(arg)) return;
  RefreshOpenedDocument(false);
  PlayClick(this);
}

// ---- close -------------------------------------------------------------------------------------

void TKM5531Form::FormCloseQuery(TObject*, bool& CanClose) {
  // A recording ends whole before the question, so that a save takes it all.
  EndRecordingNow();
  // Playback is stopped before the question, so it cannot keep running against a file being saved
  // or deleted.
  if (PlayState != psIdle) StopR();
  CanClose = AskSaveChanges();
  if (!CanClose) return;
  // A settings file that cannot be written costs the settings, never the close.
  Settings.Write([this] {
    TIniFile ini(IniFileName);
    ini.WriteInteger(kSection, L"MainLeft", Left());
    ini.WriteInteger(kSection, L"MainTop", Top());
    ini.WriteBool(kSection, L"StayOnTop", MTop->Checked());
  });
  // The working files are deleted only after the save question has been answered.
  Doc.DeleteFiles();
  OleUninitialize();
}

void TKM5531Form::ExitClick(TObject*) { Close(); }

// ---- options -----------------------------------------------------------------------------------

void TKM5531Form::MTopClick(TObject*) {
  EndRecordingNow();
  if (PlayState != psIdle) StopR();
  // Hot keys are disabled before the style change and then rebuilt from scratch by CreateHotKeys.
  HKEnabled(false);
  MTop->SetChecked(!MTop->Checked());
  // Only the z-order changes: the window, its pending device messages and
  // its hot keys survive; the component is made anew all the same.
  SetFormStyle(MTop->Checked() ? fsStayOnTop : fsNormal);
  CreateHotKeys();
}

void TKM5531Form::CreateHotKeys() {
  // Deleting nullptr on the first call does nothing; later calls discard the old set before
  // building a new one.
  delete MHotKeys;
  MHotKeys = nullptr;
  MHotKeys = new TAMHotKeys(this);
  MHotKeys->SaveLoadFrom = slIniFile;
  MHotKeys->OnHotKeys = bind(this, &TKM5531Form::MHotKeysHotKeys);
  RegisterHK();
}

void TKM5531Form::RegisterHK() {
  // Index i becomes the HotKeyIndex that MHotKeysHotKeys switches on: 0 is F2 (Play) through 3 is
  // F5 (stop).
  const TVirtKey keys[4] = {vkF2, vkF3, vkF4, vkF5};
  for (int i = 0; i < 4; ++i) {
    THotKeyItem* item = MHotKeys->HotKeys().Add();
    item->SetVirtKey(keys[i]);  // the key first: modifiers need one
    item->SetModifiers(modShift | modControl);
    item->SetEnabled(true);
    // Kept so that HKEnabled can switch the same items without searching the collection.
    HotKeyItems[i] = item;
  }
}

void TKM5531Form::HKEnabled(bool Value) {
  // Slots stay null until RegisterHK fills them, hence the check.
  for (THotKeyItem* item : HotKeyItems)
    if (item) item->SetEnabled(Value);
}

void TKM5531Form::MHotKeysHotKeys(TObject*, uint16_t HotKeyIndex) {
  // Each key acts only while its button is enabled, so a hot key can never do what the window
  // currently forbids.
  switch (HotKeyIndex) {
    case 0: if (SBPlay->Enabled()) PlayClick(this); break;
    case 1: if (SBFB->Enabled()) SBFBClick(this); break;
    case 2: if (SBFF->Enabled()) SBFFClick(this); break;
    case 3: if (SBStop->Enabled()) StopClick(this); break;
    default: break;
  }
}

void TKM5531Form::mnuVolClick(TObject*) {
  ShellExecuteW(Handle(), L"open", L"sndvol32.exe", nullptr, nullptr, SW_SHOWDEFAULT);
}

void TKM5531Form::A1Click(TObject*) { AboutBox->ShowModal(); }

void TKM5531Form::VoiceClick(TObject*) {
  // The effect and level are captured before the dialog opens, so that Cancel can restore them.
  const int index = VOPDlg->RGEffMode->ItemIndex();
  const int slider = VOPDlg->SLEffLevel->Position();
  if (VOPDlg->ShowModal() != mrOk) {
    VOPDlg->SetEffect(index, slider);
    return;
  }
  // Only a self-playing file stores the effect.
  if (EffChanged && pellori::IsPlayerName(OpenDialog->FileName)) Doc.Modified = true;
}
