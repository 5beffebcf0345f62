// The Tools menu's ID3 tag command: one tag editor after another for the MP3
// files selected in the PC list.
#include <cwctype>

#include "MainForm.h"
#include "tags/TagEditor.h"

namespace {

bool IsMp3Name(const std::wstring& name) {
  if (name.size() < 4) return false;
  std::wstring tail = name.substr(name.size() - 4);
  for (auto& c : tail) c = static_cast<wchar_t>(std::towlower(c));
  return tail == L".mp3";
}

}  // namespace

void TMainForm::mnuID3TagClick(TObject*) {
  if (!ShellListView->Focused() || ShellListView->SelCount() == 0) {
    SelectMP3Msg();
    return;
  }
  if (IsReadOnlyTarget()) return;
  SelFiles->Clear();
  for (const auto& name : ShellListView->SelectedNames()) SelFiles->Add(name);
  if (SelFiles->Count() == 0) return;
  // A copy of the names: each dialog runs a message loop of its own.
  std::vector<std::wstring> names;
  for (int i = 0; i < SelFiles->Count(); ++i) names.push_back((*SelFiles)[i]);
  bool any = false;
  for (const auto& n : names) any = any || IsMp3Name(n);
  if (!any) {
    SelectMP3Msg();
    return;
  }
  const std::wstring folder = ShellListView->Path();
  for (const auto& name : names) {
    if (!IsMp3Name(name)) continue;
    const std::wstring path = folder + name;
    if (!CheckMpegFile(path)) continue;
    dovrel::TFileInfo info;
    info.FileName = path;
    dovrel::ReadId3Tag(path, info.Tag);
    TAGInfoEditor->ShowTagEditor(&info);
  }
}
