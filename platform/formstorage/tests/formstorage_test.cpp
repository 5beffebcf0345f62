// A form's placement and control values survive a close and a new start,
// in the same section as the program's own keys.
#include <gtest/gtest.h>

#include "formstorage/formstorage.h"

namespace {

class TStoredForm : public TForm {
 public:
  TPanel* Panel2;
  TComboBox* cmbMask;
  TFormStorage* FormStorage1;

  TStoredForm(TComponent* owner, const std::wstring& ini) : TForm(owner, L"TStoredForm") {
    SetBounds(10, 10, 400, 300);
    Panel2 = new TPanel(this);
    Panel2->SetParent(this);
    Panel2->SetHeight(150);
    Panel2->SetAlign(alBottom);
    cmbMask = new TComboBox(this);
    cmbMask->SetParent(this);
    cmbMask->SetText(L"*.*");
    FormStorage1 = new TFormStorage(this);
    FormStorage1->AddStoredValue(
        L"Panel2.Height", [this] { return IntToStr(Panel2->Height()); },
        [this](const std::wstring& v) { Panel2->SetHeight(static_cast<int>(StrToIntDef(v, Panel2->Height()))); });
    FormStorage1->AddStoredValue(
        L"cmbMask.Text", [this] { return cmbMask->Text(); }, [this](const std::wstring& v) { cmbMask->SetText(v); });
    FormStorage1->IniFileName = ini;
    FormStorage1->SetActive(true);
  }
};

std::wstring TempIni() {
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  return std::wstring(dir) + L"formstorage_test.ini";
}

TEST(FormStorage, PlacementAndValuesComeBack) {
  Application->Initialize();
  std::wstring ini = TempIni();
  RemoveFile(ini);
  TIniFile(ini).WriteInteger(L"Main", L"CardNum", 4);  // the program's own key

  auto* first = new TStoredForm(Application, ini);
  first->Show();
  first->SetBounds(120, 90, 500, 380);
  first->Panel2->SetHeight(120);
  first->cmbMask->SetText(L"*.mp3;表示*");
  first->Close();
  Free(first);

  TIniFile file(ini);
  EXPECT_EQ(file.ReadInteger(L"Main", L"CardNum", 0), 4);
  EXPECT_EQ(file.ReadInteger(L"Main", L"Placement.Width", 0), 500);
  EXPECT_EQ(file.ReadString(L"Main", L"cmbMask.Text", L""), L"*.mp3;表示*");

  auto* second = new TStoredForm(Application, ini);
  second->Show();
  EXPECT_EQ(second->Left(), 120);
  EXPECT_EQ(second->Top(), 90);
  EXPECT_EQ(second->Width(), 500);
  EXPECT_EQ(second->Panel2->Height(), 120);
  EXPECT_EQ(second->cmbMask->Text(), L"*.mp3;表示*");
  Free(second);
}

TEST(FormStorage, APlacementFromALargerScreenStaysReachable) {
  Application->Initialize();
  std::wstring ini = TempIni();
  RemoveFile(ini);
  TIniFile file(ini);
  file.WriteInteger(L"Main", L"Placement.Left", 5000);
  file.WriteInteger(L"Main", L"Placement.Top", -300);
  file.WriteInteger(L"Main", L"Placement.Width", 400);
  file.WriteInteger(L"Main", L"Placement.Height", 300);
  auto* form = new TStoredForm(Application, ini);
  form->Show();
  RECT area;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  EXPECT_LE(form->Left() + form->Width(), area.right);
  EXPECT_GE(form->Top(), area.top);
  // Keys that are not in the file leave the control as it was.
  EXPECT_EQ(form->Panel2->Height(), 150);
  Free(form);
  RemoveFile(ini);
}

}  // namespace
