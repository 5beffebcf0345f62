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

TEST(FormStorage, DamagedPlacementGivesAUsableWindowOnAScreen) {
  Application->Initialize();
  const std::wstring ini = TempIni();
  RECT area;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  const struct {
    const wchar_t *left, *top, *width, *height;
  } cases[] = {
      {L"0", L"0", L"30", L"30"},          // a strip
      {L"-5000", L"-5000", L"0", L"-7"},  // nothing left of it
      {L"100", L"100", L"abc", L"12x"},    // not numbers: the designed size
      {L"99999999999", L"-99999999999", L"99999999999", L"4"},
      {L"0", L"100000", L"640", L"480"},  // below every screen
  };
  for (const auto& c : cases) {
    RemoveFile(ini);
    TIniFile file(ini);
    file.WriteString(L"Main", L"Placement.Left", c.left);
    file.WriteString(L"Main", L"Placement.Top", c.top);
    file.WriteString(L"Main", L"Placement.Width", c.width);
    file.WriteString(L"Main", L"Placement.Height", c.height);
    auto* form = new TStoredForm(Application, ini);
    form->FormStorage1->MinWidth = 320;
    form->FormStorage1->MinHeight = 240;
    form->Show();
    const std::wstring label = std::wstring(c.left) + L"," + c.top + L"," + c.width + L"," + c.height;
    EXPECT_GE(form->Width(), 320) << label;
    EXPECT_GE(form->Height(), 240) << label;
    EXPECT_GE(form->Left(), area.left) << label;
    EXPECT_GE(form->Top(), area.top) << label;
    EXPECT_LE(form->Left() + form->Width(), area.right) << label;
    EXPECT_LE(form->Top() + form->Height(), area.bottom) << label;
    Free(form);
  }
  RemoveFile(ini);
}

TEST(FormStorage, FitPlacementKeepsGoodPlacesAndMendsBadOnes) {
  const RECT work{0, 0, 1280, 1000};
  const struct {
    long long x, y, w, h;
    RECT expected;
  } cases[] = {
      {120, 90, 500, 380, {120, 90, 620, 470}},          // good: unchanged
      {0, 0, 30, 30, {0, 0, 480, 360}},                  // too small
      {1270, 990, 500, 400, {780, 600, 1280, 1000}},     // off the edge
      {-100, -100, 3000, 3000, {0, 0, 1280, 1000}},      // larger than the screen
      {5, 5, 480, -20, {5, 5, 485, 365}},
  };
  for (const auto& c : cases) {
    const RECT r = FitPlacement(c.x, c.y, c.w, c.h, 480, 360, work);
    EXPECT_EQ(r.left, c.expected.left) << c.x;
    EXPECT_EQ(r.top, c.expected.top) << c.x;
    EXPECT_EQ(r.right, c.expected.right) << c.x;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.x;
  }
  // A screen smaller than the minimum: the whole screen.
  const RECT tiny = FitPlacement(0, 0, 10, 10, 480, 360, RECT{0, 0, 400, 300});
  EXPECT_EQ(tiny.right, 400);
  EXPECT_EQ(tiny.bottom, 300);
}

TEST(FormStorage, AnUnwritableFileIsReportedOnceAndNeverStopsTheClose) {
  Application->Initialize();
  // A folder where the file should be: nothing can be written there.
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  const std::wstring ini = std::wstring(dir) + L"formstorage_unwritable.ini";
  RemoveDirectoryW(ini.c_str());
  ASSERT_TRUE(CreateDirectoryW(ini.c_str(), nullptr));
  int reports = 0;
  auto* form = new TStoredForm(Application, ini);
  form->FormStorage1->OnSaveError = [&] { ++reports; };
  form->Show();
  EXPECT_NO_THROW(form->Close());
  EXPECT_FALSE(IsWindowVisible(form->Handle()));
  EXPECT_NO_THROW(Free(form));  // saves again on destroy: not tried, not told
  EXPECT_EQ(reports, 1);
  RemoveDirectoryW(ini.c_str());
}

}  // namespace
