#include "convert/ConversionDialogs.h"

#include <windows.h>

#include <cwctype>

#include "convert/VoiceProbe.h"
#include "DialogParts.h"
#include "vcl/dialogs.h"
#include "vcl/sysutils.h"

TXmrDlg* XmrDlg = nullptr;
TWavDlg* WavDlg = nullptr;
int VoiceMode = 0;
int VoicePCMBytes = 10240;
int ConvertCount = 0;

namespace {

const wchar_t kTitle[] = L"Ravelin";

std::wstring LowerExtension(const std::wstring& name) {
  if (name.size() < 4) return std::wstring();
  std::wstring ext = name.substr(name.size() - 4);
  for (auto& c : ext) c = static_cast<wchar_t>(std::towlower(c));
  return ext;
}

void Front() { dialogparts::BringProgramToFront(); }

}  // namespace

TConvertDlg::TConvertDlg(TComponent* owner, const wchar_t* className, const wchar_t* name)
    : TForm(owner, className) {
  Name = name;
  using namespace dialogparts;
  FixedDialog(this, 375, 144);
  StaticText1 = Text(this, 15, 16, 345, 41);
  Gauge = SunkenGauge(this, &Panel1, 15, 64, 345, 20);
  CancelBtn = Button(this, 150, 108, 75, bind(this, &TConvertDlg::CancelBtnClick), true);
  // The frame behind the text and the gauge: made last, so that it lies
  // beneath them.
  Bevel1 = new TBevel(this);
  Bevel1->SetBounds(8, 8, 359, 89);
  Bevel1->SetParent(this);
  TimerDelay = StoppedTimer(this, 100, bind(this, &TConvertDlg::TimerDelayTimer));

  OnCreate = bind(this, &TConvertDlg::FormCreate);
  OnShow = bind(this, &TConvertDlg::FormShow);
}

void TConvertDlg::FormCreate(TObject*) {
  dialogparts::UseListFont(StaticText1->Font);
  Font.SetName(L"ＭＳ Ｐゴシック");
  Font.SetSize(9);
  SetCaption(FormCaption());
  CancelBtn->SetCaption(L"ｷｬﾝｾﾙ");
}

void TConvertDlg::FormShow(TObject*) {
  Converting = true;
  TimerDelay->SetEnabled(true);
}

void TConvertDlg::CancelBtnClick(TObject*) { Converting = false; }

void TConvertDlg::TimerDelayTimer(TObject*) {
  TimerDelay->SetEnabled(false);
  written_.clear();
  // A copy of the names: boxes run message loops of their own.
  const std::vector<std::wstring> names = Names;
  const std::wstring folder = List ? List->Path() : std::wstring();
  for (const std::wstring& name : names) {
    if (!Converting) break;
    const std::wstring path = folder + name;
    std::string ansi;
    if (LowerExtension(name) != SourceExtension() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
      continue;
    if (!AnsiPath(path, ansi)) {
      Warning(L"ﾌｧｲﾙが開けません。! (" + name + L")");
      continue;
    }
    const dovrel::ConvertResult result = ConvertOne(ansi);
    if (result == dovrel::ConvertResult::Converted || result == dovrel::ConvertResult::Partial) {
      ++ConvertCount;
      ShowTarget(AnsiToWide(dovrel::TargetPath(ansi, TargetExtension())));
    }
    if (result == dovrel::ConvertResult::Cancelled) break;
  }
  Close();
}

// The list shows the new file and selects the files written so far.
void TConvertDlg::ShowTarget(const std::wstring& path) {
  if (!List) return;
  const size_t slash = path.find_last_of(L"\\/");
  written_.push_back(slash == std::wstring::npos ? path : path.substr(slash + 1));
  if (List->IsDesktop()) return;
  List->Refresh();
  List->SelectNames(written_);
}

void TConvertDlg::Begin(const std::wstring& text) {
  progressText_ = text;
  StaticText1->SetCaption(text);
  StaticText1->Repaint();
  Gauge->SetProgress(0);
  Gauge->Repaint();
}

bool TConvertDlg::Progress(int percent) {
  StaticText1->SetCaption(progressText_);
  Gauge->SetProgress(percent);
  Application->ProcessMessages();
  return Converting;
}

bool TConvertDlg::AskOverwrite(const std::wstring& text) {
  Front();
  return ShowMessageBox(Handle(), text, L"ファイルの上書きの確認", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void TConvertDlg::Warning(const std::wstring& text) {
  Front();
  ShowMessageBox(Handle(), text, kTitle, MB_OK | MB_ICONWARNING);
}

void TConvertDlg::Error(const std::wstring& text) {
  Front();
  ShowMessageBox(Handle(), text, kTitle, MB_OK | MB_ICONERROR);
}

void TConvertDlg::Busy(bool on) { Screen->SetCursor(on ? crHourGlass : crDefault); }
