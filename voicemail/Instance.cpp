// One running copy: a second start hands its file to the first and ends.
#include "Instance.h"

#include <shellapi.h>

#include "Dialogs.h"
#include "Startup.h"
#include "VoiceFiles.h"
#include "MainForm.h"

namespace {

// The titles the application window takes: idle, playing, recording.
const wchar_t* const kTitles[] = {L"Quillon", L"재생: Quillon", L"녹음: Quillon"};

std::wstring FirstArgument() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::wstring arg = argv && argc > 1 ? argv[1] : L"";
  LocalFree(argv);
  return arg;
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
  full.resize(got);
  return full;
}

}  // namespace

bool CheckPrevInstance() {
  Application->SetTitle(L"Quillon ");  // our own window no longer matches
  HWND other = nullptr;
  for (const wchar_t* title : kTitles) {
    other = FindWindowW(L"TApplication", title);
    if (other) break;
  }
  if (other) {
    if (IsIconic(other)) {
      ShowWindow(other, SW_SHOWNORMAL);
      PostMessageW(other, WM_SYSCOMMAND, SC_RESTORE, 0);  // its forms show again
    } else {
      ForceForegroundWindow(other);
    }
    const std::wstring arg = FirstArgument();
    const DWORD attributes = arg.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(arg.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      if (HWND form = FindWindowW(L"TKM5531Form", nullptr)) {
        // The full path (the running copy has a folder of its own), in ANSI:
        // a name the code page cannot spell goes by its short path, never by
        // a nearest spelling, which may name another recording.
        const std::wstring full = FullPath(arg);
        std::string ansi;
        if (AnsiPath(full, ansi)) {
          std::string payload = pellori::HandOverPayload(ansi);
          COPYDATASTRUCT data{0, static_cast<DWORD>(payload.size()), &payload[0]};
          SendMessageW(form, WM_COPYDATA, reinterpret_cast<WPARAM>(Application->Handle()),
                       reinterpret_cast<LPARAM>(&data));
        } else {
          ShowMessageBox(nullptr, pellori_text::NoAnsiName + full, pellori_text::Title, MB_ICONWARNING);
        }
      }
    }
  }
  Application->SetTitle(L"Quillon");
  return other != nullptr;
}

bool ForceForegroundWindow(HWND window) {
  // NT 5 and later keep a foreground lock: lift it for the moment.
  DWORD timeout = 0;
  const bool locked = SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0) != 0;
  if (locked) SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, SPIF_SENDCHANGE);
  const bool done = SetForegroundWindow(window) != 0;
  if (locked)
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<void*>(static_cast<ULONG_PTR>(timeout)),
                          SPIF_SENDCHANGE);
  return done;
}

void DelayWithMessages(WORD milliseconds) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < milliseconds) {
    Application->ProcessMessages();
    Sleep(1);
  }
}

void TKM5531Form::WMCopyData(TMessage& Msg) {
  Msg.Result = 1;
  if (PlayState == psRecording) return;
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(Msg.LParam);
  if (!data) return;
  const auto ansi = pellori::HandOverPath(data->lpData, data->cbData);
  if (!ansi) return;
  // A name the code page cannot spell comes by its short path: the document
  // takes its long name.
  const std::wstring path = LongPathName(AnsiToWide(*ansi));
  if (!pellori::FileExists(path)) return;

  // Whatever dialog is open goes, as if cancelled.
  for (TForm* dialog : {static_cast<TForm*>(AboutBox), static_cast<TForm*>(MailDlg), static_cast<TForm*>(VOPDlg)}) {
    if (dialog && dialog->Visible()) {
      if (dialog->Modal()) {
        dialog->SetModalResult(mrCancel);
      } else {
        dialog->Hide();
      }
      Repaint();
    }
  }
  // The message comes inside whatever loop runs. A command that waits for
  // its dialog or box (Save As, a question) works on the document, and so
  // does a hand-over waiting for the device: the file is opened once that
  // has ended (the last one handed over), never in the document's place
  // under it.
  if (HandingOver || WaitsForDialog()) {
    if (!HandingOver) BringDialogForward();
    PendingHandOver = path;
    HandOverTimer->SetEnabled(true);
    return;
  }
  HandOver(path);
}

void TKM5531Form::HandOverTimerTimer(TObject*) {
  if (Doc.FilesRemoved()) {
    HandOverTimer->SetEnabled(false);  // closed meanwhile
    return;
  }
  if (HandingOver || WaitsForDialog()) return;
  HandOverTimer->SetEnabled(false);
  const std::wstring path = std::move(PendingHandOver);
  PendingHandOver.clear();
  if (!path.empty()) HandOver(path);
}

void TKM5531Form::HandOver(const std::wstring& Path) {
  if (PlayState == psRecording || !pellori::FileExists(Path)) return;
  {
    HandingOver = true;
    struct Done {
      bool& flag;
      ~Done() { flag = false; }
    } done{HandingOver};
    if (SBStop->Enabled()) StopClick(this);
    TrackBar->SetPosition(0);
    DisplayTime(0);
    DelayWithMessages(100);
  }
  // The wait let the user's messages through. After a close the document
  // and its working files are gone: nothing is opened in their place. A
  // recording started meanwhile keeps the document, as one running when
  // the file came would; playback started meanwhile stops.
  if (Doc.FilesRemoved() || PlayState == psRecording) return;
  if (PlayState == psPlaying) StopR();

  if (!AskSaveChanges() || !OpenNamedFile(Path)) return;  // the document stays as it is
  RefreshOpenedDocument(false);
  PlayClick(this);
}
