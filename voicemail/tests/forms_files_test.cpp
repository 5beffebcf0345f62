// Pellori's file commands: saving and opening voice and self-playing files,
// files refused and saves that fail, the outgoing copies in DATA, dropped
// files, and speech saved as a self-playing file for the player's sound
// test.
#include "FormsFixture.h"

#include <shlobj.h>

#include <cstring>
#include <vector>

#include "Vosker6.h"
#include "voice_fixtures.h"

using namespace formsfixture;

namespace {

// A drop as the shell makes it: DROPFILES and the wide names.
HDROP MakeDrop(const std::vector<std::wstring>& names) {
  std::wstring list;
  for (const auto& n : names) list += n + L'\0';
  list += L'\0';
  const size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  auto* drop = static_cast<DROPFILES*>(GlobalLock(mem));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
  GlobalUnlock(mem);
  return static_cast<HDROP>(mem);
}

TEST_F(PelloriFiles, SaveAsTheTwoTypesThenOpenThemAgain) {
  auto* f = form();
  Record(3);
  VOPDlg->SetEffect(7, 20);
  // The voice-file filter adds ".dvf" to another extension.
  AnswerDialog(In(L"memo.txt"), 1);
  f->SaveAsClick(f);
  EXPECT_EQ(ReadBytes(In(L"memo.txt.dvf")), VoiceBlocks(pellori::ModeSHQ, 3));
  EXPECT_EQ(f->OpenDialog->FileName, In(L"memo.txt.dvf"));
  EXPECT_EQ(f->Caption(), L"Quillon [memo.txt.dvf]");
  EXPECT_FALSE(f->Doc.Modified);
  EXPECT_TRUE(f->Doc.OutFileStale);
  // The player filter adds ".exe": the player, the header, the blocks.
  AnswerDialog(In(L"memo.dvf"), 2);
  f->SaveAsClick(f);
  EXPECT_EQ(ReadBytes(In(L"memo.dvf.exe")), SelfPlaying(2, 7, 20, VoiceBlocks(pellori::ModeSHQ, 3)));
  EXPECT_EQ(f->Caption(), L"Quillon [memo.dvf.exe]");
  // Saving a self-playing document writes the present effect.
  VOPDlg->SetEffect(16, 127);
  f->Doc.Modified = true;
  f->SaveClick(f);
  EXPECT_EQ(ReadBytes(In(L"memo.dvf.exe")), SelfPlaying(2, 16, 127, VoiceBlocks(pellori::ModeSHQ, 3)));
  EXPECT_FALSE(f->Doc.Modified);
  EXPECT_TRUE(boxes->Boxes.empty()) << testing::PrintToString(LastBox());

  // Opening: a self-playing file sets the effect and the mode; .DVF in upper
  // case is a voice file; an empty one is an HQ recording of 0 seconds.
  struct Case {
    const wchar_t* name;
    std::string bytes;
    std::string work;  // the working file afterwards
    int mode, effect, slider;
  } cases[] = {
      {L"wild.exe", SelfPlaying(0, 200, 255, VoiceBlocks(0, 2)), VoiceBlocks(0, 2), 0, 16, 127},
      {L"UPPER.DVF", VoiceBlocks(1, 4), VoiceBlocks(1, 4), 1, 0, 80},
      {L"empty.dvf", "", "", 1, 0, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
    WriteBytes(In(c.name), c.bytes);
    VOPDlg->SetEffect(3, 3);
    AnswerDialog(In(c.name));
    f->OpenClick(f);
    EXPECT_EQ(f->OpenDialog->FileName, In(c.name));
    EXPECT_EQ(f->SaveDialog->FileName, In(c.name));
    EXPECT_EQ(ReadBytes(WorkFile()), c.work);
    EXPECT_EQ(f->Doc.CurMode, c.mode);
    EXPECT_EQ(VOPDlg->RGEffMode->ItemIndex(), c.effect);
    EXPECT_EQ(VOPDlg->SLEffLevel->Position(), c.slider);
    EXPECT_EQ(f->Caption(), L"Quillon [" + std::wstring(c.name) + L"]");
    EXPECT_EQ(Elapsed(), L"00:00:00");
    EXPECT_EQ(f->PlayState, psIdle);
    EXPECT_TRUE(boxes->Boxes.empty()) << testing::PrintToString(LastBox());
  }
}

// Save As asks before it replaces a file, about the file it writes: with
// the player's file type, memo.dvf becomes memo.dvf.exe, and that is the
// file asked about (memo.dvf itself is never touched). No goes back to the
// dialog; a file that cannot be replaced gets its warning alone.
TEST_F(PelloriFiles, SaveAsAsksAboutTheFileItWrites) {
  auto* f = form();
  Record(2);
  VOPDlg->SetEffect(0, 80);
  const std::string old = "the old file";
  WriteBytes(In(L"memo.dvf"), old);
  WriteBytes(In(L"memo.dvf.exe"), old);
  const std::wstring question = In(L"memo.dvf.exe") + L"이(가) 이미 있습니다.\r바꾸시겠습니까?";
  // The dialog answers memo.dvf with the player's file type, then, when it
  // comes again, is cancelled.
  int shown = 0;
  boxes->OnDialog = [&](TCommonDialog& d) {
    auto& file = static_cast<TOpenDialog&>(d);
    if (++shown > 1) return false;
    file.FileName = In(L"memo.dvf");
    file.FilterIndex = 2;
    return true;
  };
  boxes->Answers = {IDNO};
  f->SaveAsClick(f);
  EXPECT_EQ(shown, 2) << "No goes back to the dialog";
  ASSERT_EQ(boxes->Boxes.size(), 1u);
  EXPECT_EQ(boxes->Boxes[0].Text, question);
  EXPECT_EQ(boxes->Boxes[0].Caption, L"확인");
  EXPECT_EQ(boxes->Boxes[0].Flags & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
  EXPECT_EQ(ReadBytes(In(L"memo.dvf")), old);
  EXPECT_EQ(ReadBytes(In(L"memo.dvf.exe")), old);
  EXPECT_TRUE(f->Doc.Modified);
  EXPECT_EQ(f->Caption(), L"Quillon [New]");

  // Yes: memo.dvf.exe is written, memo.dvf stays.
  boxes->Boxes.clear();
  shown = 0;
  boxes->Answers = {IDYES};
  f->SaveAsClick(f);
  EXPECT_EQ(shown, 1);
  ASSERT_EQ(boxes->Boxes.size(), 1u);
  EXPECT_EQ(boxes->Boxes[0].Text, question);
  EXPECT_EQ(ReadBytes(In(L"memo.dvf.exe")), SelfPlaying(2, 0, 80, VoiceBlocks(pellori::ModeSHQ, 2)));
  EXPECT_EQ(ReadBytes(In(L"memo.dvf")), old);
  EXPECT_EQ(f->Caption(), L"Quillon [memo.dvf.exe]");
  EXPECT_FALSE(f->Doc.Modified);

  // A name the file type leaves alone, and a read-only one: only the
  // warning, no question, nothing written.
  boxes->Boxes.clear();
  f->Doc.Modified = true;
  AnswerDialog(In(L"memo.dvf"), 1);
  boxes->Answers = {IDYES};
  f->SaveAsClick(f);
  ASSERT_EQ(boxes->Boxes.size(), 1u);
  EXPECT_EQ(boxes->Boxes[0].Text, In(L"memo.dvf") + L"이(가) 이미 있습니다.\r바꾸시겠습니까?");
  EXPECT_EQ(ReadBytes(In(L"memo.dvf")), VoiceBlocks(pellori::ModeSHQ, 2));
  boxes->Boxes.clear();
  f->Doc.Modified = true;
  SetFileAttributesW(In(L"memo.dvf").c_str(), FILE_ATTRIBUTE_READONLY);
  f->SaveAsClick(f);
  SetFileAttributesW(In(L"memo.dvf").c_str(), FILE_ATTRIBUTE_NORMAL);
  ASSERT_EQ(boxes->Boxes.size(), 1u);
  EXPECT_EQ(boxes->Boxes[0].Text,
            L"파일을 만들 수 없습니다. (읽기전용 파일?)\r(이 파일은 연결되어 있으므로 메일을 보내거나 메일창을 닫아 주십시오.)");
  EXPECT_TRUE(f->Doc.Modified);
  EXPECT_EQ(f->Caption(), L"Quillon [memo.dvf]");
}

TEST_F(PelloriFiles, RefusedFilesLeaveTheDocument) {
  auto* f = form();
  WriteBytes(In(L"kept.dvf"), VoiceBlocks(1, 2));
  AnswerDialog(In(L"kept.dvf"));
  f->OpenClick(f);
  const std::string program = PlayerBytes();
  struct Case {
    const wchar_t* name;
    std::string bytes;
    const wchar_t* box;
  } cases[] = {
      {L"short.dvf", std::string(100, 'x'), L"파일을 열 수 없습니다!\r(파일 포맷이 이상합니다.)"},
      {L"bare.exe", program, L"파일을 열 수 없습니다!\r(파일 포맷이 이상합니다.)"},
      {L"magic.exe", program + std::string("veltodf\0\1\36\0\0", 12), L"파일을 열 수 없습니다!\r(파일 포맷이 이상합니다.)"},
      {L"mode7.exe", SelfPlaying(7, 0, 0, VoiceBlocks(1, 1)), L"파일을 열 수 없습니다!\r(파일 포맷이 이상합니다.)"},
      {L"tiny.exe", "MZ", L"파일을 열 수 없습니다!\r(파일 포맷이 이상합니다.)"},
      {L"gone.dvf", "", L"파일이 없습니다!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
    if (std::wstring(c.name) != L"gone.dvf") WriteBytes(In(c.name), c.bytes);
    boxes->Boxes.clear();
    AnswerDialog(In(c.name));
    f->OpenClick(f);
    ASSERT_EQ(boxes->Boxes.size(), 1u);
    EXPECT_EQ(boxes->Boxes[0].Text, c.box);
    EXPECT_EQ(boxes->Boxes[0].Caption, L"열기");
    EXPECT_EQ(f->OpenDialog->FileName, In(L"kept.dvf"));
    EXPECT_EQ(ReadBytes(WorkFile()), VoiceBlocks(1, 2));
    EXPECT_EQ(f->Doc.CurMode, 1);
  }
}

// The working folder cannot take the file (it cannot be written, or its
// disk is full): whichever way the file came, one box says so, and the
// document it would have replaced stays, with its name, mode and effect,
// and is saved as itself.
TEST_F(PelloriFiles, FailedOpenKeepsTheDocumentItWouldReplace) {
  auto* f = form();
  const std::string kept = VoiceBlocks(pellori::ModeHQ, 3);
  WriteBytes(In(L"kept.exe"), SelfPlaying(pellori::ModeHQ, 5, 40, kept));
  WriteBytes(In(L"other.dvf"), VoiceBlocks(pellori::ModeSP, 4));
  WriteBytes(In(L"other.exe"), SelfPlaying(pellori::ModeSHQ, 9, 100, VoiceBlocks(pellori::ModeSHQ, 2)));
  const std::string other = WideToAnsi(In(L"other.dvf")) + '\0';
  struct Way {
    const char* what;
    std::function<void()> open;
  } ways[] = {
      {"Open", [&] {
         AnswerDialog(In(L"other.exe"), 2);
         f->OpenClick(f);
       }},
      {"a drop", [&] {
         SendMessageW(f->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({In(L"other.exe")})), 0);
       }},
      {"a hand-over", [&] {
         COPYDATASTRUCT cds{0, static_cast<DWORD>(other.size()), const_cast<char*>(other.data())};
         SendMessageW(f->Handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
       }},
  };
  const pellori::WorkFiles files{1, f->Doc.WorkFileName(), f->Doc.ScratchFileName()};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    AnswerDialog(In(L"kept.exe"), 2);
    f->OpenClick(f);
    ASSERT_EQ(f->Caption(), L"Quillon [kept.exe]");
    // The copy into the working folder fails.
    f->Doc.SetFiles({1, files.work, In(L"no such folder\\rec1.tmp")});
    boxes->Boxes.clear();
    way.open();
    f->Doc.SetFiles(files);
    ASSERT_EQ(boxes->Boxes.size(), 1u);
    EXPECT_EQ(boxes->Boxes[0].Text.rfind(L"파일을 열지 못했습니다!\r", 0), 0u) << testing::PrintToString(LastBox());
    EXPECT_EQ(boxes->Boxes[0].Caption, L"열기");
    EXPECT_EQ(f->Caption(), L"Quillon [kept.exe]");
    EXPECT_EQ(f->OpenDialog->FileName, In(L"kept.exe"));
    EXPECT_EQ(f->SaveDialog->FileName, In(L"kept.exe"));
    EXPECT_EQ(ReadBytes(WorkFile()), kept);
    EXPECT_EQ(f->Doc.CurMode, pellori::ModeHQ);
    EXPECT_EQ(f->StatusBar->Panels(2)->Text(), L"HQ");
    EXPECT_EQ(VOPDlg->RGEffMode->ItemIndex(), 5);
    EXPECT_EQ(VOPDlg->SLEffLevel->Position(), 40);
    EXPECT_EQ(f->PlayState, psIdle) << "played as after a good open";
    // Saved as itself, whole.
    boxes->Boxes.clear();
    f->Doc.Modified = true;
    f->SaveClick(f);
    EXPECT_TRUE(boxes->Boxes.empty()) << testing::PrintToString(LastBox());
    EXPECT_EQ(ReadBytes(In(L"kept.exe")), SelfPlaying(pellori::ModeHQ, 5, 40, kept));
  }
  EXPECT_EQ(ReadBytes(In(L"other.dvf")), VoiceBlocks(pellori::ModeSP, 4));
}

// A working file that no longer holds the recording (something else cut or
// removed it) is never saved over the user's file: one box says why.
TEST_F(PelloriFiles, SaveRefusesAWorkingFileThatLostTheRecording) {
  auto* f = form();
  const std::string old = VoiceBlocks(pellori::ModeSHQ, 5);
  struct Case {
    const char* what;
    const wchar_t* name;
    std::function<void()> damage;
  } cases[] = {
      {"emptied", L"memo.dvf", [] { WriteBytes(WorkFile(), ""); }},
      {"cut", L"memo.dvf", [] { WriteBytes(WorkFile(), VoiceBlocks(pellori::ModeSHQ, 1)); }},
      {"removed", L"memo.dvf", [] { DeleteFileW(WorkFile().c_str()); }},
      {"removed, self-playing", L"memo.exe", [] { DeleteFileW(WorkFile().c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(In(c.name), old);
    Record(3);
    f->OpenDialog->FileName = In(c.name);
    c.damage();
    boxes->Boxes.clear();
    f->SaveClick(f);
    ASSERT_EQ(boxes->Boxes.size(), 1u);
    EXPECT_EQ(boxes->Boxes[0].Text,
              L"작업 파일의 녹음이 온전하지 않아 저장하지 않았습니다!\r(작업 파일이 지워졌거나 잘렸습니다.)");
    EXPECT_EQ(ReadBytes(In(c.name)), old);
    EXPECT_TRUE(f->Doc.Modified);
  }
}

TEST_F(PelloriFiles, FailedSavesWarnAndKeepTheDocument) {
  auto* f = form();
  const std::string old = VoiceBlocks(0, 1);
  WriteBytes(In(L"locked.dvf"), old);
  Record(2);
  // A read-only target: the warning, nothing written.
  SetFileAttributesW(In(L"locked.dvf").c_str(), FILE_ATTRIBUTE_READONLY);
  f->OpenDialog->FileName = In(L"locked.dvf");
  f->SaveClick(f);
  EXPECT_EQ(LastBox(),
            L"파일을 만들 수 없습니다. (읽기전용 파일?)\r(이 파일은 연결되어 있으므로 메일을 보내거나 메일창을 닫아 주십시오.)");
  EXPECT_EQ(boxes->Boxes.back().Caption, L"Quillon");
  EXPECT_TRUE(f->Doc.Modified);
  EXPECT_EQ(ReadBytes(In(L"locked.dvf")), old);
  SetFileAttributesW(In(L"locked.dvf").c_str(), FILE_ATTRIBUTE_NORMAL);
  // A file held by another program that shares nothing.
  HANDLE held = CreateFileW(In(L"locked.dvf").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  boxes->Boxes.clear();
  AnswerDialog(In(L"locked.dvf"), 2);  // as a self-playing file: locked.dvf.exe is free
  f->SaveAsClick(f);
  EXPECT_TRUE(boxes->Boxes.empty());
  EXPECT_FALSE(f->Doc.Modified);
  f->Doc.Modified = true;
  f->OpenDialog->FileName = In(L"locked.dvf");
  f->SaveClick(f);
  EXPECT_EQ(boxes->Boxes.size(), 1u);
  EXPECT_TRUE(f->Doc.Modified);
  CloseHandle(held);
  EXPECT_EQ(ReadBytes(In(L"locked.dvf")), old);
  // A folder that went away between the dialog and the save: the save's own
  // warning, the document still modified, no file anywhere.
  boxes->Boxes.clear();
  AnswerDialog(In(L"gone\\memo.dvf"));
  f->SaveAsClick(f);
  ASSERT_EQ(boxes->Boxes.size(), 1u);
  EXPECT_EQ(boxes->Boxes[0].Text, L"파일을 저장하지 못했습니다!\r(디스크의 빈 영역이 부족하거나 쓸 수 없는 위치입니다.)");
  EXPECT_TRUE(f->Doc.Modified);
  EXPECT_EQ(f->OpenDialog->FileName, In(L"locked.dvf"));
  // ... and the close question then keeps the program open on Yes.
  boxes->Answers = {IDYES};
  f->OpenDialog->FileName.clear();
  AnswerDialog(In(L"gone\\memo.dvf"));
  EXPECT_FALSE(f->AskSaveChanges());
  EXPECT_EQ(ReadBytes(WorkFile()), VoiceBlocks(pellori::ModeSHQ, 2));
}

TEST_F(PelloriFiles, OutgoingCopiesForDragAndMail) {
  auto* f = form();
  const std::wstring data = f->DataDir;
  std::wstring file;
  // A new recording goes out as DATA\Voice.dvf; with the player, Voice.dvf
  // and Voice.exe are made and the .exe goes out.
  Record(2);
  VOPDlg->SetEffect(4, 60);
  ASSERT_TRUE(f->PrepareOutgoingFile(false, file));
  EXPECT_EQ(file, data + L"Voice.dvf");
  EXPECT_EQ(ReadBytes(file), VoiceBlocks(pellori::ModeSHQ, 2));
  ASSERT_TRUE(f->PrepareOutgoingFile(true, file));
  EXPECT_EQ(file, data + L"Voice.exe");
  EXPECT_EQ(ReadBytes(file), SelfPlaying(2, 4, 60, VoiceBlocks(pellori::ModeSHQ, 2)));
  EXPECT_TRUE(f->Doc.Modified) << "an unnamed recording stays unsaved";
  // DATA\Voice.dvf held by a mail program: the next copy is Voice1.dvf.
  HANDLE held = CreateFileW((data + L"Voice.dvf").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_TRUE(f->PrepareOutgoingFile(false, file));
  EXPECT_EQ(file, data + L"Voice1.dvf");
  CloseHandle(held);

  // A saved and modified voice file is saved first and goes out itself;
  // with the player, DATA\ + its name with ".exe" is built from it.
  WriteBytes(In(L"note.dvf"), VoiceBlocks(0, 1));
  f->OpenDialog->FileName = In(L"note.dvf");
  f->Doc.OutFileStale = false;
  ASSERT_TRUE(f->PrepareOutgoingFile(false, file));
  EXPECT_EQ(file, In(L"note.dvf"));
  EXPECT_EQ(ReadBytes(file), VoiceBlocks(pellori::ModeSHQ, 2));
  EXPECT_FALSE(f->Doc.Modified);
  EXPECT_TRUE(f->Doc.OutFileStale);
  ASSERT_TRUE(f->PrepareOutgoingFile(true, file));
  EXPECT_EQ(file, data + L"note.exe");
  EXPECT_EQ(ReadBytes(file), SelfPlaying(2, 4, 60, VoiceBlocks(pellori::ModeSHQ, 2)));
  EXPECT_FALSE(f->Doc.OutFileStale);
  EXPECT_TRUE(boxes->Boxes.empty()) << testing::PrintToString(LastBox());
  // A copy that a mail program may still hold must be replaceable: held,
  // the warning, and nothing goes out.
  held = CreateFileW((data + L"note.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  f->Doc.OutFileStale = true;
  EXPECT_FALSE(f->PrepareOutgoingFile(true, file));
  EXPECT_EQ(LastBox(),
            L"파일을 만들 수 없습니다. (읽기전용 파일?)\r(이 파일은 연결되어 있으므로 메일을 보내거나 메일창을 닫아 주십시오.)");
  CloseHandle(held);

  // A self-playing document is refused with the advice to save it as .dvf.
  boxes->Boxes.clear();
  f->OpenDialog->FileName = In(L"note.exe");
  EXPECT_TRUE(f->RefuseSelfPlayingDocument());
  EXPECT_EQ(LastBox(), L"[파일] 메뉴의 [다른 이름으로 저장]을 이용해\r'dvf' 파일로 저장한 후 다시 하십시오.");
  EXPECT_EQ(boxes->Boxes.back().Flags & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
}

TEST_F(PelloriFiles, DroppedFiles) {
  auto* f = form();
  WriteBytes(In(L"drop.exe"), SelfPlaying(0, 9, 100, VoiceBlocks(0, 3)));
  WriteBytes(In(L"two.dvf"), VoiceBlocks(1, 1));
  WriteBytes(In(L"sound.wav"), "RIFF");
  auto drop = [&](const std::vector<std::wstring>& names) {
    boxes->Boxes.clear();
    SendMessageW(f->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(names)), 0);
  };
  // A name longer than 255 characters is read whole: its real extension
  // decides (here a voice file that does not exist: the format box).
  const std::wstring longName = In((std::wstring(300, L'a') + L".dvf").c_str());
  struct Case {
    std::vector<std::wstring> names;
    const wchar_t* box;
  } refused[] = {
      {{In(L"drop.exe"), In(L"two.dvf")}, L"한개의 파일만 선택해 주십시오!"},
      {{In(L"sound.wav")}, L"이 파일 형태는 지원하지 않습니다!"},
      {{longName}, L"파일을 열 수 없습니다!\r(파일 포맷이 이상합니다.)"},
  };
  for (const Case& c : refused) {
    drop(c.names);
    ASSERT_EQ(boxes->Boxes.size(), 1u);
    EXPECT_EQ(boxes->Boxes[0].Text, c.box);
    EXPECT_EQ(boxes->Boxes[0].Caption, L"열기");
    EXPECT_EQ(f->Caption(), L"Quillon [New]");
  }
  // One self-playing file: opened with its effect, then played.
  drop({In(L"drop.exe")});
  EXPECT_TRUE(boxes->Boxes.empty()) << testing::PrintToString(LastBox());
  EXPECT_EQ(f->OpenDialog->FileName, In(L"drop.exe"));
  EXPECT_EQ(ReadBytes(WorkFile()), VoiceBlocks(0, 3));
  EXPECT_EQ(VOPDlg->RGEffMode->ItemIndex(), 9);
  EXPECT_EQ(VOPDlg->SLEffLevel->Position(), 100);
  EXPECT_EQ(f->PlayState, psPlaying);
  // While playing a drop does nothing.
  drop({In(L"two.dvf")});
  EXPECT_TRUE(boxes->Boxes.empty());
  EXPECT_EQ(f->OpenDialog->FileName, In(L"drop.exe"));
  StopAndSettle();
  // A modified document asks first; a save that fails keeps it.
  Record(1);
  f->OpenDialog->FileName.clear();
  boxes->Answers = {IDYES};
  AnswerDialog(In(L"gone\\x.dvf"));
  drop({In(L"two.dvf")});
  EXPECT_EQ(boxes->Boxes.front().Text, L"변경된 파일을 저장하시겠습니까?");
  EXPECT_EQ(ReadBytes(WorkFile()), VoiceBlocks(pellori::ModeSHQ, 1));
  EXPECT_TRUE(f->Doc.Modified);
}

// Speech recorded in SP and saved as a self-playing file with the hall
// reverb, kept for the player's sound test, which plays it with the real
// player and compares its sound with the decoder's.
TEST_F(PelloriFiles, SpeechSavedForThePlayer) {
  auto* f = form();
  std::vector<int16_t> speech = voicecodec::streams::SpeechFixture();
  ASSERT_GE(speech.size(), 4u * 8000) << "the speech fixture";
  speech.resize(4 * 8000);
  SetAudioEncoderQuality_A(pellori::ModeSP);
  InitializeAudioEncoder_A();
  std::string blocks;
  int32_t outLength = 0;
  for (size_t at = 0; at + 5120 <= speech.size(); at += 5120) {
    uint8_t block[512] = {};
    AudioCodingBuffer c = {};
    c.InData = speech.data() + at;
    c.OutData = block;
    c.OutLength = &outLength;
    ASSERT_EQ(AudioEncoding_A(&c), 1);
    blocks.append(reinterpret_cast<const char*>(block), 512);
  }
  WriteBytes(WorkFile(), blocks);
  f->Doc.AcceptWorkFile();
  f->Doc.CurMode = pellori::ModeSP;
  f->Doc.Modified = true;
  VOPDlg->SetEffect(3, 27);
  const std::wstring folder = ExeFolder() + L"pellori-saved";
  CreateDirectoryW(folder.c_str(), nullptr);
  DeleteFileW((folder + L"\\speech.exe").c_str());  // from an earlier run: no question
  AnswerDialog(folder + L"\\speech", 2);
  f->SaveAsClick(f);
  EXPECT_TRUE(boxes->Boxes.empty()) << testing::PrintToString(LastBox());
  EXPECT_EQ(ReadBytes(folder + L"\\speech.exe"), SelfPlaying(0, 3, 27, blocks));
}

}  // namespace
