// The player panel: its title, transport buttons and chain (PlayerDeck),
// and the handlers that fill the play list from the PC pane, drops and the
// command line.
#include "MainForm.h"

#include <shellapi.h>


void TMainForm::CreatePlayer() {
  PCMConverter = new TMMPCMConverter(this);
  PCMConverter->Name = L"PCMConverter";
  WaveFile = new TMMWaveFile(this);
  WaveFile->Name = L"WaveFile";

  lblFile = new TALScrollingText(this);
  lblFile->Name = L"lblFile";
  lblFile->SetBounds(76, 4, 153, 18);
  lblFile->SetText(L"NO File");
  lblFile->SetSpeed(50);
  lblFile->SetTextDirection(tdRightToLeft);
  lblFile->Font.SetColor(clAqua);
  lblFile->SetParent(MMPanel2);
  lblFile->Loaded();

  WaveOut = new TMMWaveOut(this);
  WaveOut->Name = L"WaveOut";
  // The CD source loads MMCDDA32; without it the window cannot be made.
  CDReader = new TMMCDReader(this);
  CDReader->Name = L"CDReader";
  CDReader->SetBlockCount(26);
  CDReader->SetCopyMode(cmBurst);
  CDReader->SetDeviceID(MapperId);
  CDReader->SetDeviceType(dtAUTO);
  CDReader->SetIgnoreSpeed(true);
  Player = std::make_unique<PlayerDeck>(MpegFile, WaveFile, PCMConverter, WaveOut);
  Player->Cd = CDReader;
  Player->OnSelectCdDrive = [this](const std::wstring& path) { SelectCDDrive(path); };
  Player->OnShowCdDrive = [this](const std::wstring& path) { ShowCDDrive(path); };
  // Timers that run their work once, on the next tick after they are
  // started: the window answers its input and paints first.
  auto nextTick = [this](const wchar_t* name, std::function<void(TTimer*)> work) {
    auto* timer = new TTimer(this);
    timer->Name = name;
    timer->SetEnabled(false);
    timer->SetInterval(1);
    timer->OnTimer = [timer, work](TObject*) {
      timer->SetEnabled(false);
      work(timer);
    };
    return timer;
  };
  // The play list checks its entries a few at a time, each go on a tick of
  // its own.
  TTimer* checkTimer = nextTick(L"PlayListCheckTimer", [this](TTimer*) { Player->List.CheckMore(); });
  Player->OnCheckLater = [checkTimer] { checkTimer->SetEnabled(true); };
  // The box for entries left out comes once the list's work is done and the
  // window shows: a list named on the command line is read before it does.
  TTimer* cutTimer = nextTick(L"PlayListCutTimer", [this](TTimer* t) { PlayListCut(int(t->Tag)); });
  Player->OnPlayListCut = [cutTimer](int limit) {
    cutTimer->Tag = limit;
    cutTimer->SetEnabled(true);
  };
  // So does the play of a file named on the command line: a file the output
  // refuses says so in a box, which must not wait alone before the window.
  CommandLinePlayTimer = nextTick(L"CommandLinePlayTimer", [this](TTimer*) { btnPlayClick(nullptr); });

  struct Spec {
    TSpeedButton** button;
    const wchar_t *name, *caption;
    void (TMainForm::*click)(TObject*);
  };
  const Spec buttons[] = {
      {&btnPrev, L"btnPrev", L"|<", &TMainForm::btnPrevClick},
      {&btnPlay, L"btnPlay", L">", &TMainForm::btnPlayClick},
      {&btnPause, L"btnPause", L"||", &TMainForm::btnPauseClick},
      {&btnStop, L"btnStop", L"[]", &TMainForm::btnStopClick},
      {&btnNext, L"btnNext", L">|", &TMainForm::btnNextClick},
      {&btnSkipL, L"btnSkipL", L"<<", &TMainForm::btnSkipLClick},
      {&btnSkipR, L"btnSkipR", L">>", &TMainForm::btnSkipRClick},
      {&btnDecVolume, L"btnDecVolume", L"-", &TMainForm::btnDecVolumeClick},
      {&btnIncVolume, L"btnIncVolume", L"+", &TMainForm::btnIncVolumeClick},
  };
  int left = 76;
  for (const Spec& b : buttons) {
    TSpeedButton* button = NewButton(MMPanel2, b.name, left, 28);
    button->SetCaption(b.caption);
    button->OnClick = bind(this, b.click);
    *b.button = button;
    left += 24;
  }
  CreatePlayerDisplays();

  // What the transport shows goes to the displays.
  PlayerDeck::Displays& show = Player->Show;
  show.title = [this](const std::wstring& text) { lblFile->SetText(text); };
  show.trackInfo = [this](const dovrel::TrackInfo& info) { ApplyTrackInfo(info); };
  show.noTrackBox = [] {
    Application->MessageBox(dovrel::kNoTrackText, L"Ravelin", MB_OK | MB_ICONINFORMATION);
  };
  show.positionTimer = [this](bool on) { HiTimer->SetEnabled(on); };
  show.stateImage = [this](PlayerDeck::StateImage image) {
    if (image == PlayerDeck::kHidden) {
      ImageEOF->Hide();
      ImageState->Hide();
      return;
    }
    LoadStateBitmap(ImageState, image == PlayerDeck::kPlayImage ? L"BM_PLAY" : L"BM_PAUSE");
    ImageState->Show();
  };
  show.time = [this](int32_t ms) { ShowTimeLEDs(ms); };
  show.bar = [this](int percent) { Gauge->SetValue(percent); };
  show.modeLedOff = [this] { ledMode->SetEnabled(false); };
  show.metersOff = [this] {
    for (TMMLevelControl* m : std::initializer_list<TMMLevelControl*>{MMLevel1, MMLevel2, Meter1, Meter2})
      m->SetValue(0);
    MMSpectrum1->Clear();
  };
  show.waitCursor = [](bool on) { Screen->SetCursor(on ? crHourGlass : crDefault); };
}

// The displays of the player panel: time digits and state pictures beside
// the title, the format displays and the position bar beside the buttons.
// The meters and the spectrum at the right come with the sound settings.
void TMainForm::CreatePlayerDisplays() {
  auto place = [this](TControl* c, const wchar_t* name, int x, int y, int w, int h) {
    c->Name = name;
    c->SetBounds(x, y, w, h);
    c->SetParent(MMPanel2);
  };
  auto label = [&](TLabel*& l, const wchar_t* name, int x, int y, const wchar_t* text) {
    l = new TLabel(this);
    place(l, name, x, y, 30, 12);
    l->Font.SetColor(clAqua);
    l->SetCaption(text);
  };

  // "mm:ss": mm1 and ss1 carry their tens into mm2 and ss2.
  TMMLEDDigit** time[] = {&mm2, &mm1, &digit, &ss2, &ss1};
  const wchar_t* timeNames[] = {L"mm2", L"mm1", L"digit", L"ss2", L"ss1"};
  int x = 234;
  for (int i = 0; i < 5; ++i) {
    auto* d = new TMMLEDDigit(this);
    place(d, timeNames[i], x, 4, i == 2 ? 6 : 11, 18);
    *time[i] = d;
    x += i == 2 ? 6 : 11;
  }
  digit->Colon = true;
  mm1->NextDigit = mm2;
  ss1->NextDigit = ss2;
  for (TMMLEDDigit* d : {mm2, mm1, digit, ss2, ss1}) d->SetEnabled(false);

  ImageState = new TImage(this);
  place(ImageState, L"ImageState", 284, 7, 12, 12);
  ImageState->Hide();
  ImageEOF = new TImage(this);
  place(ImageEOF, L"ImageEOF", 284, 7, 12, 12);
  ImageEOF->Hide();

  ledRate = new TMMLEDPanel(this);
  place(ledRate, L"ledRate", 302, 5, 18, 12);
  ledRate->NumDigits = 2;
  label(Label18, L"Label18", 322, 5, L"KHz");
  ledBitRate = new TMMLEDPanel(this);
  place(ledBitRate, L"ledBitRate", 350, 5, 27, 12);
  label(lblBitRate, L"lblBitRate", 380, 5, L"KBit/s");
  label(lblLayer, L"lblLayer", 302, 17, L"Layer");
  label(lblLayer2, L"lblLayer2", 334, 17, L"III");
  lblLayer->Hide();
  lblLayer2->Hide();
  ledMode = new TMMLEDMode(this);
  place(ledMode, L"ledMode", 350, 17, 40, 10);
  for (TControl* c : std::initializer_list<TControl*>{ledRate, ledBitRate, ledMode}) c->SetEnabled(false);

  Gauge = new TMMLevel(this);
  place(Gauge, L"Gauge", 296, 34, 122, 10);
  Gauge->BarColor = clRed;
  Gauge->OnMouseDown = bind(this, &TMainForm::GaugeMouseDown);

  HiTimer = new TMMHiTimer(this);
  HiTimer->Name = L"HiTimer";
  HiTimer->SetInterval(30);
  HiTimer->OnTimer = bind(this, &TMainForm::HiTimerTimer);

  PopupMenu = new TPopupMenu(this);
  PopupMenu->Name = L"PopupMenu";
  PopupMenu->OnPopup = bind(this, &TMainForm::PopupMenuPopup);
  auto item = [this](const wchar_t* name, void (TMainForm::*click)(TObject*)) {
    auto* m = new TMenuItem(this);
    if (name) m->Name = name;
    if (click) m->OnClick = bind(this, click);
    if (!click && !name) m->SetCaption(L"-");
    PopupMenu->Items()->Add(m);
    return m;
  };
  Preferences1 = item(L"Preferences1", nullptr);
  Preferences1->SetVisible(false);
  item(nullptr, nullptr)->SetVisible(false);
  Play1 = item(L"Play1", &TMainForm::btnPlayClick);
  Pause1 = item(L"Pause1", &TMainForm::btnPauseClick);
  Stop1 = item(L"Stop1", &TMainForm::btnStopClick);
  item(nullptr, nullptr);
  Previous1 = item(L"Previous1", &TMainForm::btnPrevClick);
  Next1 = item(L"Next1", &TMainForm::btnNextClick);
  item(nullptr, nullptr)->SetVisible(false);
  PlayList1 = item(L"PlayList1", nullptr);
  PlayList1->SetVisible(false);
  MMPanel2->PopupMenu = PopupMenu;
}

// The captions and hints of the player panel.
void TMainForm::SetPlayerCaptions() {
  Preferences1->SetCaption(L"詳細設定(&F)...");
  Play1->SetCaption(L"再生(&P)");
  Pause1->SetCaption(L"一時停止(&A)");
  Stop1->SetCaption(L"停止(&S)");
  Previous1->SetCaption(L"前のﾄﾗｯｸ(&R)");
  Next1->SetCaption(L"次のﾄﾗｯｸ(&N)");
  PlayList1->SetCaption(L"再生ﾘｽﾄ(&L)...");
  for (TControl* c : std::initializer_list<TControl*>{Meter1, Meter2, MMLevel1, MMLevel2}) c->SetHint(L"ﾚﾍﾞﾙﾒｰﾀの変更");
  Gauge->SetHint(L"移動");
  MMSpectrum1->SetHint(L"ｽﾍﾟｸﾄﾗﾑﾓｰﾄﾞの変更");
  btnStop->SetHint(L"停止");
  btnPlay->SetHint(L"再生");
  btnPause->SetHint(L"一時停止");
  btnPrev->SetHint(L"前のﾄﾗｯｸ");
  btnNext->SetHint(L"次のﾄﾗｯｸ");
  btnSkipR->SetHint(L"早送り");
  btnSkipL->SetHint(L"巻戻し");
  btnIncVolume->SetHint(L"音量を上げる");
  btnDecVolume->SetHint(L"音量を下げる");
  btnCDDB->SetHint(L"CCDBからCDの情報を入手");
}

void TMainForm::SetUpPlayer() {
  SetPlayerCaptions();
  Player->List.Clear();
  Player->List.PlayIndex = 0;
  LoadStateBitmap(ImageEOF, L"BM_EOF");
  LoadStateBitmap(ImageState, L"BM_PLAY");
  // The CD watch runs only on a PC with a CD drive.
  TimerCD->SetEnabled(CDReader->DeviceList() && CDReader->DeviceList()->Count() > 0);
}

void TMainForm::ShutDownPlayer() {
  Player->Shutdown();
  TimerCD->SetEnabled(false);
  try {
    CDReader->CloseDevice();
  } catch (const EMMCDDAError&) {
    // No drive was ever opened.
  }
}

// The player's handlers on panes made after the player panel.
void TMainForm::ConnectPlayer() {
  ShellListView->OnDblClick = bind(this, &TMainForm::ShellListViewDblClick);
  ShellListView->OnKeyPress = bind(this, &TMainForm::ShellListViewKeyPress);
  DropFileTarget2->OnDrop = bind(this, &TMainForm::DropFileTarget2Drop);
}

// ---- transport

void TMainForm::btnPlayClick(TObject*) { Player->Deck.Play(); }
void TMainForm::btnPauseClick(TObject*) { Player->Deck.Pause(); }
void TMainForm::btnStopClick(TObject*) { Player->Deck.Stop(); }
void TMainForm::btnPrevClick(TObject*) { Player->Deck.Previous(); }
void TMainForm::btnNextClick(TObject*) { Player->Deck.Next(); }
void TMainForm::btnSkipLClick(TObject*) { Player->Deck.SkipBack(); }
void TMainForm::btnSkipRClick(TObject*) { Player->Deck.SkipForward(); }
void TMainForm::btnDecVolumeClick(TObject*) { Player->Deck.StepVolume(false); }
void TMainForm::btnIncVolumeClick(TObject*) { Player->Deck.StepVolume(true); }

// Only X counts: the click's place within the bar's inner part.
void TMainForm::GaugeMouseDown(TObject*, TMouseButton, TShiftState, int X, int) {
  const int border = Gauge->BevelWidth;
  Player->Deck.SeekBar(X - border, Gauge->Width() - 2 * border - 1);
}

void TMainForm::HiTimerTimer(TObject*) { Player->Deck.Tick(); }

void TMainForm::PopupMenuPopup(TObject*) {
  const dovrel::PopupState s =
      dovrel::PlayerPopup(WaveOut->IsPlaying(), WaveOut->IsPaused(), Player->List.Count());
  Previous1->SetEnabled(s.previousNext);
  Next1->SetEnabled(s.previousNext);
  Pause1->SetEnabled(s.pauseStop);
  Stop1->SetEnabled(s.pauseStop);
  Preferences1->SetEnabled(s.first);
  Play1->SetCaption(s.playCaption);
  Pause1->SetCaption(s.pauseCaption);
}

// ---- displays

void TMainForm::ShowTimeLEDs(int32_t Milliseconds) {
  const dovrel::TimeLeds::Writes w = TimeDigits.Show(Milliseconds);
  if (w.seconds) ss1->SetValue(TimeDigits.LastSec);
  if (w.minutes) mm1->SetValue(TimeDigits.LastMin);
}

void TMainForm::ShowTrackInfo() { Player->ShowTrackInfo(); }

void TMainForm::ApplyTrackInfo(const dovrel::TrackInfo& info) {
  for (TMMLEDDigit* d : {mm2, mm1, digit, ss2, ss1}) d->SetEnabled(info.timeOn);
  if (info.rateOn) ledRate->SetValue(info.rate);
  ledRate->SetEnabled(info.rateOn);
  if (!info.layer.empty()) lblLayer->SetCaption(info.layer);
  lblLayer->SetVisible(info.layerShown);
  if (!info.layer2.empty()) lblLayer2->SetCaption(info.layer2);
  lblLayer2->SetVisible(info.layer2Shown);
  if (info.modeOn) ledMode->SetMode(info.stereo ? lmStereo : lmMono);
  ledMode->SetEnabled(info.modeOn);
  if (info.bitRateOn) ledBitRate->SetValue(info.bitRate);
  ledBitRate->SetEnabled(info.bitRateOn);
  if (!info.bitRateLabel.empty()) lblBitRate->SetCaption(info.bitRateLabel);
}

// The bitmap resource, white drawn aqua and black and silver black.
void TMainForm::LoadStateBitmap(TImage* Image, const wchar_t* ResourceName) {
  Image->Picture.LoadFromResourceName(GetModuleHandleW(nullptr), ResourceName);
  RecolorGlyph(Image->Picture, {{clWhite, clAqua}, {clBlack, clBlack}, {clSilver, clBlack}});
  Image->Invalidate();
}

// ---- filling the list from the PC pane, drops and the command line

void TMainForm::DropFileTarget2Drop(TObject*, TShiftState, POINT, DWORD&) {
  const std::vector<std::wstring> files = DropFileTarget2->Files;
  if (files.empty()) return;
  ForceFGWindow();
  btnStopClick(nullptr);
  Player->List.Clear();
  for (const auto& f : files) AddToPlayList(f);
  Player->List.PlayIndex = 0;
  if (Player->List.Count() > 0) btnPlayClick(nullptr);
}

namespace {

std::wstring UpperExt(const std::wstring& name) {
  size_t dot = name.rfind(L'.');
  std::wstring e = dot == std::wstring::npos ? L"" : name.substr(dot);
  for (auto& c : e)
    if (c >= L'a' && c <= L'z') c = wchar_t(c - L'a' + L'A');
  return e;
}

}  // namespace

// A double-click plays what the preceding mouse-up put in the list (CD
// tracks too, on a CD-ROM drive); other files open with their program,
// folders open in the list.
void TMainForm::ShellListViewDblClick(TObject*) {
  std::vector<std::wstring> names = ShellListView->SelectedNames();
  if (names.empty()) return;
  SelFiles->Clear();
  for (const auto& n : names) SelFiles->Add(n);
  const std::wstring ext = UpperExt(names.front());
  const bool cdTrack = ext == L".CDA" && Player->IsOnCdRomDrive(ShellListView->Path());
  if (ext != L".MP3" && ext != L".MP2" && ext != L".WAV" && ext != L".M3U" && !cdTrack) {
    ShellListView->InvokeVerb(L"default");
    return;
  }
  Player->List.PlayIndex = 0;
  if (Player->List.Count() > 0) btnPlayClick(nullptr);
}

// Enter on a sound file or a CD track plays the list; an .m3u is left to
// the shell list.
void TMainForm::ShellListViewKeyPress(TObject*, wchar_t& Key) {
  std::vector<std::wstring> names = ShellListView->SelectedNames();
  if (names.empty()) return;
  SelFiles->Clear();
  for (const auto& n : names) SelFiles->Add(n);
  if (Key != 13) return;
  const std::wstring ext = UpperExt(names.front());
  const bool cdTrack = ext == L".CDA" && Player->IsOnCdRomDrive(ShellListView->Path());
  if (ext != L".MP3" && ext != L".MP2" && ext != L".WAV" && !cdTrack) return;
  Player->List.PlayIndex = 0;
  Key = 0;
  if (Player->List.Count() > 0) btnPlayClick(nullptr);
}

// A file named on the command line is shown in the PC pane, and played once
// the window shows.
void TMainForm::PlayCommandLineFile() {
  const std::wstring file = CommandLineFile();
  if (!OpenCommandLineFile(file)) return;
  const std::wstring folder = dovrel::FolderOf(file);
  ShellListView->SetPath(folder.empty() ? ExeDir : folder);
  CommandLinePlayTimer->SetEnabled(true);
}

// ---- the play list

void TMainForm::BuildPlayList() {
  std::vector<std::wstring> names = ShellListView->SelectedNames();
  PlaySelFiles->Clear();
  for (const auto& n : names) PlaySelFiles->Add(n);
  Player->List.BuildFromSelection(ShellListView->Path(), names);
}

bool TMainForm::AddToPlayList(const std::wstring& Path) { return Player->List.Add(Path); }

bool TMainForm::OpenCommandLineFile(const std::wstring& Path) { return Player->List.OpenCommandLineFile(Path); }

bool TMainForm::OpenTrack(int Index) { return Player->List.OpenTrack(Index); }

// The first argument, when the program was started with one.
std::wstring TMainForm::CommandLineFile() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::wstring file = argv && argc > 1 ? argv[1] : L"";
  if (argv) LocalFree(argv);
  return file;
}
