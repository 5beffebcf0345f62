// Mail: which file goes out to the mail system (a Simple MAPI provider of
// our own, registered as the mail clients' library, records each
// hand-over), starting the registered mail program first, and the mail
// program dialog writing the settings and the default client.
#include "FormsFixture.h"

#include "test_doubles.h"
#include "vcl/inifiles.h"
#include "vcl/registry.h"

using namespace formsfixture;

namespace {

// The registry's mail clients in the build's own wine prefix: Outlook
// Express with a command that leaves a mark, Outlook without a command, both
// with the recording mail system as their Simple MAPI library, which the
// system's mapi32 hands the letters of the default client to.
class PelloriMail : public PelloriFiles {
 protected:
  void SetUp() override {
    PelloriFiles::SetUp();
    record = FilesFolder() + L"\\mapi.txt";
    marker = FilesFolder() + L"\\started.txt";
    SetEnvironmentVariableW(L"BRINDLE_MAPI_RECORD", record.c_str());
    SetEnvironmentVariableW(L"BRINDLE_MAPI_ANSWER", nullptr);
    DeleteClients();
    SetValue(std::wstring(kClients) + L"\\Outlook Express\\shell\\open\\command",
             L"cmd.exe /c echo started> \"" + marker + L"\"");
    SetValue(std::wstring(kClients) + L"\\Microsoft Outlook", L"");
    for (const wchar_t* client : {L"\\Outlook Express", L"\\Microsoft Outlook"})
      SetValue(std::wstring(kClients) + client, testdoubles::Folder() + L"mapi32_double.dll", L"DLLPath");
    SetValue(kClients, L"Exchange");
  }
  void TearDown() override {
    DeleteClients();
    SetEnvironmentVariableW(L"BRINDLE_MAPI_RECORD", nullptr);
    SetEnvironmentVariableW(L"BRINDLE_MAPI_ANSWER", nullptr);
    MailDlg->SetProgIndex(1);
    MailDlg->cbxMRun->SetChecked(true);
    PelloriFiles::TearDown();
  }
  static void DeleteClients() {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    reg.DeleteKey(kClients);
  }
  static void SetValue(const std::wstring& key, const std::wstring& value, const wchar_t* name = nullptr) {
    HKEY k;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
    RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
  }
  static std::wstring DefaultClient() {
    wchar_t buf[64] = {};
    DWORD bytes = sizeof buf;
    RegGetValueW(HKEY_LOCAL_MACHINE, kClients, nullptr, RRF_RT_REG_SZ, nullptr, buf, &bytes);
    return buf;
  }
  // The last hand-over the mail system saw, or "" when none since `before`.
  std::string Sent(size_t before) {
    const std::string all = ReadBytes(record);
    if (all.size() <= before) return "";
    std::string line = all.substr(before);
    return line.substr(0, line.find('\n'));
  }
  static constexpr const wchar_t* kClients = L"SOFTWARE\\Clients\\Mail";
  std::wstring record, marker;
};

TEST_F(PelloriMail, WhichFileGoesOut) {
  auto* f = form();
  SetValue(kClients, L"Outlook Express");  // the system's mail goes to its library
  const std::string data = WideToAnsi(f->DataDir);
  const std::string note = WideToAnsi(In(L"note.dvf"));
  const std::wstring warning =
      L"메일 프로그램이 이상해 메일을 보낼 수 없습니다.\r\r[옵션] 메뉴의 [메일 프로그램]에서 사용하시는 메일 프로그램을\r"
      L"정확히 선택해 주십시오.";
  const std::wstring advice = L"[파일] 메뉴의 [다른 이름으로 저장]을 이용해\r'dvf' 파일로 저장한 후 다시 하십시오.";
  struct Row {
    const char* what;
    int program;
    TObject* sender;
    const wchar_t* document;  // nullptr: a new recording
    std::string sent;         // "path|name" handed to the mail system, "" for none
    std::wstring box;
  } rows[] = {
      {"new, voice file", 3, f->SBMail, nullptr, data + "Voice.dvf|Voice.dvf", L""},
      {"new, with player", 3, f->MMailSendP, nullptr, data + "Voice.exe|Voice.exe", L""},
      {"saved, voice file", 3, f->MMailSend, L"note.dvf", note + "|note.dvf", L""},
      {"saved, with player", 3, f->SBMailP, L"note.dvf", data + "note.exe|note.exe", L""},
      {"self-playing document", 3, f->SBMail, L"note.exe", "", advice},
      {"client not registered", 0, f->SBMail, nullptr, "", warning},
      {"netscape", 4, f->SBMail, nullptr, "", warning},  // none on this machine
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    boxes->Boxes.clear();
    Record(2);
    f->OpenDialog->FileName = r.document ? In(r.document) : L"";
    MailDlg->SetProgIndex(r.program);
    MailDlg->cbxMRun->SetChecked(false);
    const size_t before = ReadBytes(record).size();
    f->MailClick(r.sender);
    const std::string sent = Sent(before);
    if (r.sent.empty()) {
      EXPECT_EQ(sent, "");
    } else {
      const size_t bar = r.sent.find('|');
      EXPECT_EQ(sent, "flags 9 files 1 path " + r.sent.substr(0, bar) + " name " + r.sent.substr(bar + 1));
      EXPECT_FALSE(f->Doc.Modified && r.document) << "a named document is saved before it goes";
    }
    EXPECT_EQ(LastBox(), r.box);
    EXPECT_EQ(f->StatusBar->Panels(0)->Text(), L"");
  }
  EXPECT_EQ(ReadBytes(In(L"note.dvf")), VoiceBlocks(pellori::ModeSHQ, 2));

  // Starting the mail program first: its registered command runs; a client
  // without a command gives the warning and nothing goes.
  MailDlg->SetProgIndex(3);
  MailDlg->cbxMRun->SetChecked(true);
  f->OpenDialog->FileName.clear();
  boxes->Boxes.clear();
  size_t before = ReadBytes(record).size();
  f->MailClick(f->SBMail);
  EXPECT_TRUE(boxes->Boxes.empty()) << testing::PrintToString(LastBox());
  EXPECT_NE(Sent(before), "");
  for (int i = 0; i < 200 && !pellori::FileExists(marker); ++i) Pump(50);
  EXPECT_TRUE(pellori::FileExists(marker)) << "the mail program was started";
  MailDlg->SetProgIndex(2);
  before = ReadBytes(record).size();
  f->MailClick(f->SBMail);
  EXPECT_EQ(LastBox(), warning);
  EXPECT_EQ(Sent(before), "");

  // The mail system refuses: the warning, and the prepared file stays.
  MailDlg->SetProgIndex(3);
  MailDlg->cbxMRun->SetChecked(false);
  SetEnvironmentVariableW(L"BRINDLE_MAPI_ANSWER", L"2");
  boxes->Boxes.clear();
  f->MailClick(f->SBMailP);
  EXPECT_EQ(LastBox(), warning);
  EXPECT_TRUE(pellori::FileExists(f->DataDir + L"Voice.exe"));
}

// "café.dvf" has no spelling in code page 949, and its nearest, "cafe.dvf",
// is another recording: the mail system gets the file named, by its short
// path, alone and as the self-playing "café.exe" built in DATA (beside a
// "cafe.exe" of its own).
TEST_F(PelloriMail, AnUnspellableNameGoesByItsShortPath) {
  auto* f = form();
  SetValue(kClients, L"Outlook Express");
  MailDlg->SetProgIndex(3);
  MailDlg->cbxMRun->SetChecked(false);
  const std::string cafe = VoiceBlocks(pellori::ModeSHQ, 3);
  WriteBytes(In(L"café.dvf"), cafe);
  Record(3);  // café.dvf as opened: the document holds it, unmodified
  f->Doc.Modified = false;
  WriteBytes(In(L"cafe.dvf"), VoiceBlocks(pellori::ModeSP, 1));
  WriteBytes(f->DataDir + L"cafe.exe", "another recording");
  const std::pair<TObject*, std::wstring> rows[] = {{f->SBMail, In(L"café.dvf")},
                                                    {f->SBMailP, f->DataDir + L"café.exe"}};
  for (const auto& [sender, named] : rows) {
    SCOPED_TRACE(WideToUtf8(named));
    f->OpenDialog->FileName = In(L"café.dvf");
    boxes->Boxes.clear();
    const size_t before = ReadBytes(record).size();
    f->MailClick(sender);
    EXPECT_EQ(LastBox(), L"");
    const std::string sent = Sent(before);  // flags 9 files 1 path <path> name <name>
    const size_t path = sent.find(" path "), name = sent.find(" name ");
    ASSERT_TRUE(path != std::string::npos && name != std::string::npos) << sent;
    const std::wstring got = AnsiToWide(sent.substr(path + 6, name - path - 6));
    EXPECT_EQ(LongPathName(got), named) << sent;
    EXPECT_EQ(ReadBytes(got), ReadBytes(named));
  }
  EXPECT_EQ(ReadBytes(In(L"café.dvf")), cafe);
}

// A recording that could not start (its working file cannot be made) adds
// nothing: one box says so, and the document is as it was, unmodified, with
// nothing to save or send. An empty recording never replaces a file.
TEST_F(PelloriMail, ARecordingThatWroteNothingLeavesNothingToSaveOrSend) {
  auto* f = form();
  SetValue(kClients, L"Outlook Express");
  MailDlg->SetProgIndex(3);
  MailDlg->cbxMRun->SetChecked(false);
  const std::string memo = VoiceBlocks(pellori::ModeSP, 23);  // 11,776 bytes
  WriteBytes(In(L"memo.dvf"), memo);
  // After New there is no working file; a folder in its place cannot become one.
  ASSERT_FALSE(pellori::FileExists(WorkFile()));
  ASSERT_TRUE(CreateDirectoryW(WorkFile().c_str(), nullptr));
  for (TSpeedButton* button : {f->SBRec, f->SBRecP}) {
    boxes->Boxes.clear();
    f->RecClick(button);
    StopAndSettle();
    ASSERT_EQ(boxes->Boxes.size(), 1u);
    EXPECT_EQ(boxes->Boxes[0].Text,
              L"녹음하지 못했습니다!\r(작업 폴더에 쓸 수 없거나 디스크의 빈 영역이 부족합니다.)\r" + f->DataDir);
    EXPECT_EQ(boxes->Boxes[0].Caption, L"경고");
    EXPECT_EQ(f->PlayState, psIdle);
    EXPECT_FALSE(f->Doc.Modified);
    EXPECT_EQ(f->Doc.CurMode, pellori::ModeHQ);
    EXPECT_EQ(f->StatusBar->Panels(2)->Text(), L"");
    for (TSpeedButton* b : {f->SBRec, f->SBRec2, f->SBRecP}) EXPECT_TRUE(b->Enabled());
    for (TControl* c : std::initializer_list<TControl*>{f->SBPlay, f->SBFF, f->SBDelA, f->TrackBar})
      EXPECT_FALSE(c->Enabled());
    EXPECT_TRUE(f->SBNew->Enabled());
  }
  RemoveDirectoryW(WorkFile().c_str());

  // Save, Save As (before any dialog), mail: the box, and nothing is
  // written or sent. A named document emptied by a cut has nothing to keep:
  // its file stays, and no question offers to save it.
  int dialogs = 0;
  boxes->OnDialog = [&](TCommonDialog&) {
    ++dialogs;
    return false;
  };
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"save", [&] { f->SaveClick(f); }},
      {"save as", [&] { f->SaveAsClick(f); }},
      {"mail", [&] { f->MailClick(f->SBMail); }},
      {"mail with the player", [&] { f->MailClick(f->MMailSendP); }},
      {"save over a recording",
       [&] {
         f->OpenDialog->FileName = In(L"memo.dvf");
         f->Doc.Modified = true;
         f->SaveClick(f);
         EXPECT_FALSE(f->Doc.Modified);
       }},
      {"mail of the named document", [&] { f->MailClick(f->SBMail); }},
  };
  for (const auto& [what, step] : steps) {
    SCOPED_TRACE(what);
    boxes->Boxes.clear();
    const size_t before = ReadBytes(record).size();
    step();
    ASSERT_EQ(boxes->Boxes.size(), 1u);
    EXPECT_EQ(boxes->Boxes[0].Text, L"녹음된 내용이 없습니다.");
    EXPECT_EQ(boxes->Boxes[0].Caption, L"Quillon");
    EXPECT_EQ(boxes->Boxes[0].Flags & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(Sent(before), "");
    EXPECT_EQ(ReadBytes(In(L"memo.dvf")), memo);
    EXPECT_FALSE(pellori::FileExists(f->DataDir + L"Voice.dvf"));
  }
  boxes->Boxes.clear();
  EXPECT_TRUE(f->AskSaveChanges());
  EXPECT_TRUE(boxes->Boxes.empty());

  // A recording into a document that cannot be written to: the old
  // recording stays as it was, unmodified, and the box says so.
  LoadBlocks(4);
  HANDLE held = CreateFileW(WorkFile().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  boxes->Boxes.clear();
  f->RecClick(f->SBRec);
  StopAndSettle();
  CloseHandle(held);
  ASSERT_EQ(boxes->Boxes.size(), 1u);
  EXPECT_EQ(boxes->Boxes[0].Text, L"디스크의 빈 영역이 부족합니다!\r(새 녹음은 넣지 못했고, 원래 녹음은 그대로 있습니다.)");
  EXPECT_EQ(ReadBytes(WorkFile()), Blocks(0, 4));
  EXPECT_FALSE(f->Doc.Modified);
  EXPECT_EQ(f->StatusBar->Panels(2)->Text(), L"SP");
  EXPECT_TRUE(f->SBRec->Enabled());
  EXPECT_FALSE(f->SBRec2->Enabled());
  EXPECT_TRUE(f->SBPlay->Enabled());
}

TEST_F(PelloriMail, ProgramDialogWritesSettingsAndDefaultClient) {
  auto* f = form();
  const std::wstring ini = ExeFolder() + L"PELLORI.INI";
  auto choose = [&](TRadioButton* radio, bool check, TButton* close) {
    WithDialog([=] {
      SendMessageW(radio->Handle(), BM_CLICK, 0, 0);
      if (check != MailDlg->cbxMRun->Checked()) SendMessageW(MailDlg->cbxMRun->Handle(), BM_CLICK, 0, 0);
      Press(close);
    });
    f->mnuMailProgClick(f);
  };
  MailDlg->SetProgIndex(1);
  MailDlg->cbxMRun->SetChecked(true);
  // Cancel: the dialog as before, settings and registry untouched.
  choose(MailDlg->radOutlook, false, MailDlg->CancelBtn);
  EXPECT_EQ(MailDlg->GetProgIndex(), 1);
  EXPECT_TRUE(MailDlg->cbxMRun->Checked());
  EXPECT_EQ(TIniFile(ini).ReadInteger(L"Main", L"MailProg", -1), 1);
  EXPECT_EQ(DefaultClient(), L"Exchange");
  // OK: written to the settings, and the registered client becomes the default.
  choose(MailDlg->radOutlook, false, MailDlg->OKBtn);
  EXPECT_EQ(TIniFile(ini).ReadInteger(L"Main", L"MailProg", -1), 2);
  EXPECT_FALSE(TIniFile(ini).ReadBool(L"Main", L"MailRun", true));
  EXPECT_EQ(DefaultClient(), L"Microsoft Outlook");
  // A client that is not registered leaves the default alone.
  choose(MailDlg->radIM, true, MailDlg->OKBtn);
  EXPECT_EQ(TIniFile(ini).ReadInteger(L"Main", L"MailProg", -1), 1);
  EXPECT_EQ(DefaultClient(), L"Microsoft Outlook");
  std::wstring command;
  EXPECT_TRUE(GetMailClientCommand(command, 3, true));
  EXPECT_EQ(command.substr(0, 8), L"cmd.exe ");
  EXPECT_FALSE(GetMailClientCommand(command, 0, false));
  EXPECT_TRUE(GetMailClientCommand(command, 2, false));
  // The program's settings as the closing test expects them.
  TIniFile(ini).WriteInteger(L"Main", L"MailProg", 1);
  TIniFile(ini).WriteBool(L"Main", L"MailRun", true);
}

}  // namespace
