// Sending a recording through the user's mail program: the mail program
// dialog's choice in the registry, starting the program, and the hand-over
// of the prepared file to the mail library Trevane.
#include <windows.h>
#include <shellapi.h>

#include "Dialogs.h"
#include "Trevane.h"
#include "MainForm.h"
#include "vcl/registry.h"

namespace {

const wchar_t* const kSection = L"Main";
// The system's mail clients, one subkey each; its default value names the
// default client. Registry names of the dialog's first four programs.
const wchar_t* const kMailKey = L"\\SOFTWARE\\Clients\\Mail";
const wchar_t* const MailClientKeys[4] = {L"Exchange", L"Internet Mail and News", L"Microsoft Outlook",
                                          L"Outlook Express"};
const wchar_t* const kMailWarning =
    L"메일 프로그램이 이상해 메일을 보낼 수 없습니다.\r\r[옵션] 메뉴의 [메일 프로그램]에서 사용하시는 메일 프로그램을\r"
    L"정확히 선택해 주십시오.";

// The registry's client key of a program index (0 to 3).
std::wstring ClientKey(int index) { return std::wstring(kMailKey) + L"\\" + MailClientKeys[index]; }

}  // namespace

bool SetDefaultMailClient(int index) {
  if (index < 0 || index > 3) return false;
  TRegistry reg;
  reg.RootKey = HKEY_LOCAL_MACHINE;
  if (!reg.OpenKey(kMailKey, false)) return false;
  if (!reg.KeyExists(ClientKey(index))) return false;
  std::wstring current;
  if (reg.ValueExists(L"")) {
    try {
      current = reg.ReadString(L"");
    } catch (const ERegistryException&) {
      current.clear();  // not a text: written anew
    }
  }
  if (current != MailClientKeys[index]) reg.WriteString(L"", MailClientKeys[index]);
  return true;
}

bool GetMailClientCommand(std::wstring& command, int index, bool readCommand) {
  if (index < 0 || index > 3) return false;
  TRegistry reg;
  reg.RootKey = HKEY_LOCAL_MACHINE;
  if (!reg.OpenKeyReadOnly(kMailKey)) return false;
  if (!reg.KeyExists(ClientKey(index))) return false;
  if (!readCommand) return true;
  if (!reg.OpenKeyReadOnly(ClientKey(index) + L"\\shell\\open\\command")) return false;
  try {
    command = reg.ReadString(L"");
  } catch (const ERegistryException&) {
    return false;
  }
  return true;
}

void TKM5531Form::mnuMailProgClick(TObject*) {
  const int index = MailDlg->GetProgIndex();
  const bool run = MailDlg->cbxMRun->Checked();
  if (MailDlg->ShowModal() != mrOk) {
    MailDlg->SetProgIndex(index);
    MailDlg->cbxMRun->SetChecked(run);
    return;
  }
  const int chosen = MailDlg->GetProgIndex();
  Settings.Write([this, chosen] {
    TIniFile ini(IniFileName);
    ini.WriteInteger(kSection, L"MailProg", chosen);
    ini.WriteBool(kSection, L"MailRun", MailDlg->cbxMRun->Checked());
  });
  if (chosen < 4) SetDefaultMailClient(chosen);
}

void TKM5531Form::MailClick(TObject* Sender) {
  if (RefuseSelfPlayingDocument() || RefuseEmptyRecording()) return;
  Screen->SetCursor(crHourGlass);
  struct Done {
    TKM5531Form* form;
    ~Done() {
      form->StatusBar->Panels(0)->SetText(L"");
      Screen->SetCursor(crDefault);
    }
  } done{this};
  auto warn = [this] { ShowMessageBox(Handle(), kMailWarning, pellori_text::Title, MB_ICONWARNING); };

  const int index = MailDlg->GetProgIndex();
  const bool run = MailDlg->cbxMRun->Checked();
  if (index >= 4) {
    // The user attaches the file in this mail program by hand.
    const auto answer = reinterpret_cast<INT_PTR>(
        ShellExecuteW(Handle(), L"open", L"netscape.exe", L"-mail", nullptr, SW_SHOWNORMAL));
    if (answer <= 32) warn();
    return;
  }
  std::wstring command;
  if (!GetMailClientCommand(command, index, run)) {
    warn();
    return;
  }
  // The command line goes as the code page spells it, or not at all: a
  // nearest spelling could start another program.
  std::string ansiCommand;
  if (run && !command.empty() &&
      (!WideToAnsiExact(command, ansiCommand) || WinExec(ansiCommand.c_str(), SW_SHOWNORMAL) < 32)) {
    warn();
    return;
  }
  const bool withPlayer = Sender != SBMail && Sender != MMailSend;
  std::wstring file;
  if (!PrepareOutgoingFile(withPlayer, file)) return;
  // Trevane takes an ANSI path: a name the code page cannot spell goes by
  // its short path, never by a nearest spelling, which may be another
  // recording. Without a short path nothing goes.
  std::string ansi;
  if (!AnsiPath(file, ansi)) {
    ShowMessageBox(Handle(), pellori_text::NoAnsiName + file, pellori_text::Title, MB_ICONWARNING);
    return;
  }
  if (SendIMail(ansi.c_str(), "") != 0) warn();
}
