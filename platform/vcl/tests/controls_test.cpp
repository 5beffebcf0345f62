// Controls, the application window, sockets, graphics, printing, hints,
// components and menus, driven through real windows under wine.
#include <gtest/gtest.h>

#include <thread>

#include <ws2tcpip.h>

#include "forms_fixture.h"
#include "pump.h"
#include "real_boxes.h"
#include "vcl/vcl.h"

namespace {

using namespace vcl_forms_tests;

TEST(VclApplication, TheApplicationWindowIsFoundFromAnotherProcess) {
  std::wstring exe = ExtractFilePath(Application->ExeName()) + L"vcl_demo.exe";
  real_boxes::RealProgram demo(exe, L"\"Ravelin 探索\"", ExtractFilePath(exe));
  ASSERT_TRUE(demo.Started());
  HWND app = nullptr, form = nullptr;
  for (int i = 0; i < 1000 && !(app && form && IsWindowVisible(form)); ++i) {
    Sleep(10);
    app = FindWindowW(L"TApplication", L"Ravelin 探索");
    form = FindWindowW(L"TDemoForm", nullptr);
  }
  ASSERT_NE(app, nullptr);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(GetWindow(form, GW_OWNER), app);
  EXPECT_EQ(FindWindowW(L"TApplication", L"Ravelin"), nullptr);  // the whole title must match
  // Minimized, the application window is iconic and the form hidden; a
  // second instance's show-normal on the application window brings it back.
  PostMessageW(app, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  for (int i = 0; i < 500 && !(IsIconic(app) && !IsWindowVisible(form)); ++i) Sleep(10);
  EXPECT_TRUE(IsIconic(app));
  EXPECT_FALSE(IsWindowVisible(form));
  ShowWindow(app, SW_SHOWNORMAL);
  for (int i = 0; i < 500 && !IsWindowVisible(form); ++i) Sleep(10);
  EXPECT_TRUE(IsWindowVisible(form));
  EXPECT_FALSE(IsIconic(app));
  // Closing the application window closes the main form and ends the program.
  PostMessageW(app, WM_CLOSE, 0, 0);
  EXPECT_TRUE(demo.Ended(10000));
  EXPECT_EQ(demo.ExitCode(), 0u);
}

// A peer of our own on loopback: greets, answers one line, hangs up.
class LoopbackPeer {
 public:
  LoopbackPeer() {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    listen(listener_, 1);
    thread_ = std::thread([this] {
      SOCKET c = accept(listener_, nullptr, nullptr);
      std::string greeting = "201 表示 ready\r\n";
      send(c, greeting.data(), static_cast<int>(greeting.size()), 0);
      std::string line;
      char ch;
      while (recv(c, &ch, 1, 0) == 1 && ch != '\n') line += ch;
      std::string reply = "200 got " + line + "\n.\r\n";
      send(c, reply.data(), static_cast<int>(reply.size()), 0);
      closesocket(c);
    });
  }
  ~LoopbackPeer() {
    closesocket(listener_);
    thread_.join();
  }
  int port = 0;

 private:
  SOCKET listener_;
  std::thread thread_;
};

TEST(VclSocket, TalksToAPeerThroughWindowMessages) {
  Application->Initialize();
  LoopbackPeer peer;
  TClientSocket sock(nullptr);
  sock.Host = L"127.0.0.1";
  sock.Port = peer.port;
  std::string received;
  bool connected = false, disconnected = false;
  sock.OnConnect = [&](TObject*) { connected = true; };
  sock.OnRead = [&](TObject*) { received += sock.ReceiveText(); };
  sock.OnDisconnect = [&](TObject*) { disconnected = true; };
  sock.Open();
  ASSERT_TRUE(PumpUntil([&] { return received.find("\r\n") != std::string::npos; }));
  EXPECT_TRUE(connected);
  EXPECT_EQ(received, "201 表示 ready\r\n");
  received.clear();
  EXPECT_EQ(sock.SendText("cddb hello a b c 1\r\n"), 20);
  ASSERT_TRUE(PumpUntil([&] { return disconnected; }));
  EXPECT_EQ(received, "200 got cddb hello a b c 1\r\n.\r\n");
  EXPECT_FALSE(sock.Active());
}

TEST(VclSocket, ARefusedConnectionReachesOnErrorWithoutABox) {
  Application->Initialize();
  TRecordingResponder responder;
  TResponderScope scope(&responder);
  int port;
  {
    LoopbackPeer closed;  // a port that nobody listens on once it is gone
    port = closed.port;
    SOCKET c = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<u_short>(port));
    connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    closesocket(c);
  }
  TClientSocket sock(nullptr);
  sock.Host = L"127.0.0.1";
  sock.Port = port;
  int seen = 0;
  sock.OnError = [&](TObject*, TErrorEvent e, int& code) {
    EXPECT_EQ(e, eeConnect);
    seen = code;
    code = 0;  // handled: no exception
  };
  sock.Open();
  ASSERT_TRUE(PumpUntil([&] { return seen != 0; }));
  EXPECT_EQ(seen, WSAECONNREFUSED);
  EXPECT_TRUE(responder.Boxes.empty());
  // Unhandled, the same error becomes the application's error box.
  sock.Close();
  sock.OnError = nullptr;
  sock.Open();
  ASSERT_TRUE(PumpUntil([&] { return !responder.Boxes.empty(); }));
  EXPECT_NE(responder.Boxes[0].Text.find(L"10061"), std::wstring::npos);
}

TEST_F(VclForms, OwnerDrawnListViewsAndTrackBarsReportToTheirHandlers) {
  auto* lbxTrans = new TListView(form_);
  lbxTrans->OwnerDraw = true;
  lbxTrans->ShowColumnHeaders = false;
  lbxTrans->AddColumn(L"File", 200);
  lbxTrans->SetBounds(0, 0, 200, 100);
  std::vector<std::wstring> drawn;
  lbxTrans->OnDrawItem = [&](TListView* Sender, TListItem* Item, RECT Rect, TOwnerDrawState) {
    Sender->Canvas().FillRect(Rect);
    Sender->Canvas().TextOut(Rect.left, Rect.top, Item->Caption());
    drawn.push_back(Item->Caption());
  };
  lbxTrans->SetParent(form_->Panel1);
  lbxTrans->AddItem()->SetCaption(L"C:\\音楽\\表示.mp3");
  form_->Show();
  lbxTrans->Repaint();
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back(), L"C:\\音楽\\表示.mp3");

  auto* bar = new TTrackBar(form_);
  bar->SetRange(0, 32760);
  bar->SetParent(form_->Panel1);
  int changes = 0;
  bar->OnChange = [&](TObject*) { ++changes; };
  bar->SetPosition(1638);
  EXPECT_EQ(changes, 0);  // only the user's moves
  SendMessageW(bar->Handle(), WM_KEYDOWN, VK_END, 0);
  EXPECT_GE(changes, 1);
  EXPECT_EQ(bar->Position(), 32760);
}

TEST_F(VclForms, ChoiceControlsKeepTheirStateAndReportUserChoices) {
  auto* RGEffMode = new TRadioGroup(form_);
  RGEffMode->SetBounds(0, 0, 150, 100);
  for (const wchar_t* s : {L"끄기", L"방", L"무대"}) RGEffMode->Items.Add(s);
  RGEffMode->SetItemIndex(1);  // before the window exists
  int rgClicks = 0;
  RGEffMode->OnClick = [&](TObject*) { ++rgClicks; };
  RGEffMode->SetParent(form_->Panel1);
  auto* chkRun = new TCheckBox(form_);
  chkRun->SetChecked(true);
  chkRun->SetParent(form_->Panel1);
  auto* cmbMask = new TComboBox(form_);
  cmbMask->Items.Assign({L"*.*", L"*.mp3", L"*.dvf"});
  cmbMask->SetItemIndex(2);
  int changes = 0;
  cmbMask->OnChange = [&](TObject*) { ++changes; };
  cmbMask->SetParent(form_->Panel1);
  form_->Show();

  EXPECT_EQ(RGEffMode->ItemIndex(), 1);
  EXPECT_EQ(rgClicks, 0);
  // The user picks the third button.
  auto* third = dynamic_cast<TRadioButton*>(RGEffMode->Controls(2));
  ASSERT_NE(third, nullptr);
  SendMessageW(third->Handle(), BM_CLICK, 0, 0);
  EXPECT_EQ(RGEffMode->ItemIndex(), 2);
  EXPECT_EQ(rgClicks, 1);
  EXPECT_FALSE(dynamic_cast<TRadioButton*>(RGEffMode->Controls(1))->Checked());

  EXPECT_TRUE(chkRun->Checked());
  SendMessageW(chkRun->Handle(), BM_CLICK, 0, 0);
  EXPECT_FALSE(chkRun->Checked());

  EXPECT_EQ(cmbMask->Text(), L"*.dvf");
  cmbMask->SetText(L"*.wav");
  EXPECT_EQ(cmbMask->Text(), L"*.wav");
  EXPECT_EQ(cmbMask->ItemIndex(), -1);
  EXPECT_EQ(changes, 0);  // set by the program: no event

  // A sorted drop-down list keeps each item's object with it.
  auto* comboGenre = new TComboBox(form_);
  comboGenre->Style = csDropDownList;
  comboGenre->Items.Sorted = true;
  int numbers[3] = {17, 0, 80};
  comboGenre->Items.Add(L"Rock", &numbers[0]);
  comboGenre->Items.Add(L"Blues", &numbers[1]);
  comboGenre->SetParent(form_->Panel1);
  comboGenre->Items.Add(L"Folk", &numbers[2]);
  wchar_t text[32];
  SendMessageW(comboGenre->Handle(), CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, L"Folk");
  EXPECT_EQ(*static_cast<int*>(comboGenre->Items.Object(2)), 17);

  // The year: four digits at most.
  auto* editYear = new TMaskEdit(form_);
  editYear->EditMask = L"!0000;0; ";
  editYear->SetParent(form_->Panel1);
  SendMessageW(editYear->Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
  for (wchar_t c : std::wstring(L"2x0071")) SendMessageW(editYear->Handle(), WM_CHAR, c, 0);
  EXPECT_EQ(editYear->Text(), L"2007");
}

TEST(VclGraphics, TransparentBitmapsShowTheBackgroundThroughTheirKeyColour) {
  TBitmap led;
  led.SetSize(4, 4);
  led.Canvas().Brush.Color = clOlive;
  led.Canvas().FillRect({0, 0, 4, 4});
  led.Canvas().SetPixel(1, 1, clRed);
  TBitmap screen;
  screen.SetSize(8, 8);
  screen.Canvas().Brush.Color = clBlue;
  screen.Canvas().FillRect({0, 0, 8, 8});
  led.Transparent = true;
  led.TransparentColor = clOlive;
  screen.Canvas().Draw(2, 2, led);
  EXPECT_EQ(screen.Pixel(3, 3), clRed);
  EXPECT_EQ(screen.Pixel(2, 2), clBlue);  // olive is see-through
  led.Transparent = false;
  screen.Canvas().Draw(2, 2, led);
  EXPECT_EQ(screen.Pixel(2, 2), clOlive);
  // A bitmap file loads with its size.
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  std::wstring file = std::wstring(dir) + L"vcl_glyph.bmp";
  {
    BITMAPFILEHEADER fh{};
    BITMAPINFOHEADER ih{};
    ih.biSize = sizeof ih;
    ih.biWidth = 3;
    ih.biHeight = 2;
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    std::vector<BYTE> pixels(2 * 12, 0xFF);  // rows padded to 4 bytes
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof ih;
    fh.bfSize = fh.bfOffBits + static_cast<DWORD>(pixels.size());
    FILE* f = _wfopen(file.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    fwrite(&fh, sizeof fh, 1, f);
    fwrite(&ih, sizeof ih, 1, f);
    fwrite(pixels.data(), 1, pixels.size(), f);
    fclose(f);
  }
  TBitmap glyph;
  glyph.LoadFromFile(file);
  EXPECT_EQ(glyph.Width(), 3);
  EXPECT_EQ(glyph.Height(), 2);
  EXPECT_EQ(glyph.Pixel(0, 0), clWhite);
  RemoveFile(file);
  EXPECT_THROW(glyph.LoadFromFile(file), EInOutError);
}

namespace emf {
int CALLBACK CollectText(HDC, HANDLETABLE*, const ENHMETARECORD* rec, int, LPARAM out) {
  if (rec->iType == EMR_EXTTEXTOUTW) {
    auto* t = reinterpret_cast<const EMREXTTEXTOUTW*>(rec);
    auto* chars = reinterpret_cast<const wchar_t*>(reinterpret_cast<const BYTE*>(rec) + t->emrtext.offString);
    reinterpret_cast<std::wstring*>(out)->append(chars, t->emrtext.nChars).append(L"|");
  }
  return 1;
}
}  // namespace emf

TEST(VclPrinter, PrintsOnAnInjectedMetafile) {
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, nullptr, L"test");
  ASSERT_NE(dc, nullptr);
  TPrinter* printer = Printer();
  printer->SetDeviceContext(dc, false);
  printer->Title = L"Ravelin";
  printer->BeginDoc();
  EXPECT_TRUE(printer->Printing());
  printer->Canvas().Font.SetName(L"ＭＳ Ｐゴシック");
  printer->Canvas().TextOut(10, 10, L"名前");
  printer->NewPage();
  printer->Canvas().TextOut(10, 30, L"ｻｲｽﾞ");
  EXPECT_EQ(printer->PageNumber(), 2);
  printer->EndDoc();
  printer->SetDeviceContext(nullptr, false);
  HENHMETAFILE meta = CloseEnhMetaFile(dc);
  std::wstring texts;
  EnumEnhMetaFile(nullptr, meta, emf::CollectText, &texts, nullptr);
  DeleteEnhMetaFile(meta);
  EXPECT_EQ(texts, L"名前|ｻｲｽﾞ|");
}

// Points are points on paper: a font sized on a 300-dpi printer's canvas is
// 300/72 dots a point high, and a screen font handed to it keeps its size.
TEST(VclPrinter, FontSizesInPointsFollowThePrintersResolution) {
  TFont screen;
  screen.SetSize(9);
  EXPECT_EQ(screen.Size(), 9);
  TFont paper;
  paper.SetPixelsPerInch(300);
  paper.SetSize(9);
  EXPECT_EQ(paper.Height(), -38);  // 37.5 dots, rounded
  EXPECT_EQ(paper.Size(), 9);
  TFont handed;
  handed.SetPixelsPerInch(600);
  handed.Assign(screen);
  EXPECT_EQ(handed.Height(), -75);
  EXPECT_EQ(handed.Size(), 9);
}

// A control that repaints at once when its value changes, as level meters do.
class TTestMeter : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
  TColor colour = clRed;
  void SetColour(TColor c) {
    colour = c;
    PaintNow();  // at once, not through an invalidation
  }

 protected:
  void Paint() override {
    Canvas().Brush.Color = colour;
    Canvas().FillRect(ClientRect());
  }
};

TEST_F(VclForms, AGraphicControlCanPaintOutsideWmPaint) {
  auto* meter = new TTestMeter(form_);
  meter->SetBounds(0, 0, 40, 10);
  meter->SetParent(form_->Panel1);
  form_->Show();
  UpdateWindow(form_->Handle());
  meter->SetColour(clBlue);
  HDC dc = GetDC(meter->Handle());
  COLORREF c = GetPixel(dc, 5, 5);
  ReleaseDC(meter->Handle(), dc);
  EXPECT_EQ(c, RGB(0, 0, 255));
  meter->Repaint();  // a real paint after the borrowed context works too
  meter->SetColour(clLime);
  dc = GetDC(meter->Handle());
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 255, 0));
  ReleaseDC(meter->Handle(), dc);
}

TEST_F(VclForms, AGroupBoxPaintsItsInsideInItsColour) {
  auto* box = new TGroupBox(form_);
  box->SetBounds(8, 48, 120, 80);
  box->SetParent(form_);
  box->SetCaption(L"Group");
  form_->Show();
  // Erased onto a black bitmap: the system box alone would leave it black.
  TBitmap picture;
  picture.SetSize(120, 80);
  picture.Canvas().Brush.Color = clBlack;
  picture.Canvas().FillRect(RECT{0, 0, 120, 80});
  box->Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(picture.Canvas().Handle()));
  EXPECT_EQ(ColorToRGB(picture.Pixel(12, 50)), ColorToRGB(box->Color()));
}

TEST_F(VclForms, SplittersResizeTheControlBeforeThemWithinLimits) {
  auto* ShellTree = new TPanel(form_);
  ShellTree->SetWidth(100);
  ShellTree->SetAlign(alLeft);
  ShellTree->SetParent(form_);
  auto* Splitter1 = new TSplitter(form_);
  Splitter1->SetAlign(alLeft);
  Splitter1->SetParent(form_);
  Splitter1->SetLeft(100);
  int moved = 0;
  Splitter1->OnCanResize = [](TObject*, int& NewSize, bool& Accept) {
    if (NewSize < 60) Accept = false;
  };
  Splitter1->OnMoved = [&](TObject*) { ++moved; };
  form_->Show();
  ASSERT_EQ(Splitter1->Left(), 100);
  HWND s = Splitter1->Handle();
  SendMessageW(s, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 5));
  SendMessageW(s, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(51, 5));
  EXPECT_EQ(ShellTree->Width(), 150);
  EXPECT_EQ(Splitter1->Left(), 150);
  // 150 - 100 = 50 pixels: refused, the tree keeps its width.
  SendMessageW(s, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-99, 5));
  EXPECT_EQ(ShellTree->Width(), 150);
  SendMessageW(s, WM_LBUTTONUP, 0, MAKELPARAM(-99, 5));
  EXPECT_EQ(moved, 1);
}

HWND TooltipOf(HWND form) {
  struct Find {
    HWND owner, found;
  } f{form, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM lp) -> BOOL {
        auto* f = reinterpret_cast<Find*>(lp);
        wchar_t cls[64];
        GetClassNameW(w, cls, 64);
        if (lstrcmpiW(cls, TOOLTIPS_CLASSW) == 0 && GetWindow(w, GW_OWNER) == f->owner) f->found = w;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&f));
  return f.found;
}

TEST_F(VclForms, HintsBecomeToolTipsAndCanBeChangedOrCleared) {
  form_->btnOK->SetHint(L"ﾌﾗｯｼｭﾒﾓﾘ使用: 50%\r(空きﾒﾓﾘ領域 : 1.00MB)");
  form_->Show();
  HWND tip = TooltipOf(form_->Handle());
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  wchar_t text[128] = {};
  TTTOOLINFOW ti{};
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  ti.hwnd = form_->Handle();
  ti.uId = reinterpret_cast<UINT_PTR>(form_->btnOK->Handle());
  ti.lpszText = text;
  SendMessageW(tip, TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&ti));
  EXPECT_STREQ(text, L"ﾌﾗｯｼｭﾒﾓﾘ使用: 50%\r\n(空きﾒﾓﾘ領域 : 1.00MB)");
  for (int i = 0; i < 50; ++i) form_->btnOK->SetHint(L"ﾌﾗｯｼｭﾒﾓﾘ使用: " + IntToStr(i) + L"%");
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  form_->btnOK->SetHint(L"");
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
}

// The tip hears of the mouse from the control's own messages: resting the
// pointer on a control with a hint shows its tip.
TEST_F(VclForms, RestingThePointerOnAControlShowsItsTip) {
  form_->btnOK->SetHint(L"ﾌﾗｯｼｭﾒﾓﾘ使用: 50%");
  form_->Show();
  HWND tip = TooltipOf(form_->Handle());
  ASSERT_NE(tip, nullptr);
  HWND button = form_->btnOK->Handle();
  RECT r;
  GetWindowRect(button, &r);
  const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  SetCursorPos(centre.x, centre.y);
  POINT client = centre;
  ScreenToClient(button, &client);
  SendMessageW(button, WM_MOUSEMOVE, 0, MAKELPARAM(client.x, client.y));
  EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(tip) != FALSE; }));
  SendMessageW(tip, TTM_POP, 0, 0);
}

// A component told of another one's end drops its pointer.
class TWatcher : public TComponent {
 public:
  using TComponent::TComponent;
  TComponent* watched = nullptr;
  void Watch(TComponent* c) {
    watched = c;
    FreeNotification(c);
  }

 protected:
  void Notification(TComponent* c, TOperation op) override {
    if (op == opRemove && c == watched) watched = nullptr;
  }
};

TEST(VclComponents, OwnersFreeWhatTheyOwnAndNotify) {
  auto* owner = new TComponent(nullptr);
  auto* a = new TComponent(owner);
  auto* watcher = new TWatcher(nullptr);
  watcher->Watch(a);
  a->Name = L"Timer";
  EXPECT_EQ(owner->FindComponent(L"timer"), a);
  delete a;
  EXPECT_EQ(watcher->watched, nullptr);
  EXPECT_EQ(owner->ComponentCount(), 0);
  auto* b = new TComponent(owner);
  watcher->Watch(b);
  delete owner;  // frees b
  EXPECT_EQ(watcher->watched, nullptr);
  delete watcher;
}

TEST(VclMenus, DestroyingAnItemTakesItOutOfItsMenu) {
  TComponent owner(nullptr);
  auto* popup = new TPopupMenu(&owner);
  for (int i = 0; i < 3; ++i) {
    auto* item = new TMenuItem(&owner);
    item->SetCaption(L"Preset " + IntToStr(i));
    item->Tag = i;
    popup->Items()->Add(item);
  }
  delete popup->Items()->Items(2);
  EXPECT_EQ(popup->Items()->Count(), 2);
  EXPECT_EQ(GetMenuItemCount(popup->Handle()), 2);
  popup->Items()->Items(1)->SetVisible(false);
  EXPECT_EQ(GetMenuItemCount(popup->Handle()), 1);
}

}  // namespace
