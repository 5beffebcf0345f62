// Pellori's forms in this process, made the way the program makes them:
// the main window's captions, menus and start state with the settings read.
// The commands' tests are in the forms_*_test.cpp sources of this same
// program, closing last of all; all of them answer their boxes through the
// layer's message-box seam.
#include "FormsFixture.h"

#include <cstdio>
#include <string>

using namespace formsfixture;

namespace {

// The forms are made once, as the program makes them, with settings of a
// window that was saved on a larger screen.
class Program : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::wstring ini = ExeFolder() + L"PELLORI.INI";
    WriteBytes(ini,
               "[Main]\r\nMailProg=1\r\nMailRun=1\r\nMainLeft=5000\r\nMainTop=-20\r\nStayOnTop=1\r\n");
    boxes = new TRecordingResponder;
    SetDialogResponder(boxes);
    Application->SetTitle(L"Quillon");
    Application->Initialize();
    Application->CreateForm(KM5531Form);
    Application->CreateForm(VOPDlg);
    Application->CreateForm(MailDlg);
    Application->CreateForm(AboutBox);
    KM5531Form->Show();
    Application->ProcessMessages();
  }
  void TearDown() override { DeleteFileW((ExeFolder() + L"PELLORI.INI").c_str()); }
};

TEST(PelloriStart, CaptionsSettingsAndWorkingFile) {
  auto* f = form();
  EXPECT_EQ(f->Caption(), L"Quillon [새파일]");
  EXPECT_EQ(f->ClientWidth(), 272);
  EXPECT_EQ(f->ClientHeight(), 206);
  EXPECT_EQ(f->Font.Name(), L"굴림");
  EXPECT_EQ(f->Label3->Caption(), L"시간 (시:분:초)");
  EXPECT_EQ(f->Label5->Caption(), L"총시간 (시:분:초)");
  EXPECT_EQ(f->Label5->Left(), 152);
  EXPECT_EQ(f->Label4->Caption(), L"Voice Mail && Voice Memo");
  EXPECT_EQ(f->SBMail->Hint(), L"음성편지 보내기 : 음성파일 (.DVF)\r(받는 사람이 Quillon을 가지고 있는 경우)");
  EXPECT_EQ(f->SBRecP->Hint(), L"녹음 (9:1 압축, SHQ 모드, 최상음질)");
  EXPECT_EQ(f->TrackBar->Hint(), L"위치 이동");
  EXPECT_EQ(f->OpenDialog->Filter, L"음성파일 (*.dvf)|*.dvf|음성파일+재생기 (*.exe)|*.exe");
  EXPECT_EQ(f->SaveDialog->DefaultExt, L"DVF");

  struct {
    TMenuItem* item;
    const wchar_t* caption;
    TShortCut shortCut;
    bool enabled;
  } menu[] = {{f->MNew, L"새파일(&N)", ShortCut('N', scCtrl), true},
              {f->MSaveAs, L"다른 이름으로 저장(&A)...", 0, true},
              {f->MDelB, L"현재 위치 앞부분 삭제(&B)...", ShortCut('B', scCtrl), false},
              {f->MDelA, L"현재 위치 뒷부분 삭제(&A)...", ShortCut('D', scCtrl), false},
              {f->MPlay, L"재생(&P)", ShortCut(VK_F2, 0), false},
              {f->MStop, L"일시정지/정지(&S)", ShortCut(VK_F5, 0), true},
              {f->MRecP, L"녹음 (9:1 압축, SHQ 모드)(&C)", ShortCut(VK_F8, 0), true},
              {f->V1, L"볼륨 조절(&V)...", ShortCut(VK_F10, 0), true},
              {f->MTop, L"항상 위에 표시(&T)", ShortCut('T', scCtrl), true},
              {f->MMailSendP, L"음성편지 보내기 (재생기 포함)(&D)...", 0, true},
              {f->A1, L"Quillon 정보(&A)...", 0, true}};
  for (const auto& m : menu) {
    EXPECT_EQ(m.item->Caption(), m.caption);
    EXPECT_EQ(m.item->ShortCut(), m.shortCut) << m.item->Caption();
    EXPECT_EQ(m.item->Enabled(), m.enabled) << m.item->Caption();
  }
  for (TControl* off : std::initializer_list<TControl*>{f->SBDelB, f->SBDelA, f->SBFB, f->SBFF, f->SBPlay, f->TrackBar})
    EXPECT_FALSE(off->Enabled()) << off->Hint();
  for (TControl* on : std::initializer_list<TControl*>{f->SBNew, f->SBStop, f->SBRec, f->SBRec2, f->SBRecP})
    EXPECT_TRUE(on->Enabled()) << on->Hint();
  EXPECT_EQ(f->StatusBar->PanelCount(), 3);
  EXPECT_EQ(f->StatusBar->Panels(0)->Width(), 120);
  EXPECT_EQ(f->StatusBar->Panels(1)->Width(), 116);
  EXPECT_EQ(f->TrackBar->Max(), 32760);

  // Settings: always on top, the mail program, and a position kept on screen.
  EXPECT_TRUE(f->MTop->Checked());
  EXPECT_EQ(f->FormStyle(), fsStayOnTop);
  EXPECT_EQ(MailDlg->GetProgIndex(), 1);
  EXPECT_TRUE(MailDlg->cbxMRun->Checked());
  EXPECT_EQ(f->Left(), Screen->Width() - 60);
  EXPECT_EQ(f->Top(), 0);

  // DATA beside the executable with an empty working file of the first free number.
  EXPECT_EQ(f->DataDir, ExeFolder() + L"DATA\\");
  const std::wstring work = WorkFile();
  EXPECT_EQ(work.rfind(f->DataDir + L"vdata", 0), 0u) << work;
  EXPECT_EQ(work.substr(work.size() - 4), L".tmp");
  EXPECT_EQ(pellori::FileLength(work), 0);
  EXPECT_EQ(f->Doc.CurMode, pellori::ModeHQ);
}

// The start test must see the forms as they were made, and the closing test
// ends them; the sources' tests register in the order the linker puts them
// in, so that order is checked here rather than trusted.
bool StartFirstAndCloseLast() {
  const auto* unit = ::testing::UnitTest::GetInstance();
  const int n = unit->total_test_suite_count();
  if (n == 0) return true;
  const std::string first = unit->GetTestSuite(0)->name(), last = unit->GetTestSuite(n - 1)->name();
  if (first == "PelloriStart" && last == "PelloriZClose") return true;
  std::fprintf(stderr, "the tests run in the wrong order: %s first, %s last\n", first.c_str(), last.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!StartFirstAndCloseLast()) return 1;
  ::testing::AddGlobalTestEnvironment(new Program);
  return RUN_ALL_TESTS();
}
