// Keeps a form's placement and named values of its controls in a section of
// an INI file: restored when the form is first shown, saved when it closes
// and when it is destroyed.
//
//   FormStorage1 = new TFormStorage(this);
//   FormStorage1->AddStoredValue(L"ShellTree.Width",
//       [this] { return IntToStr(ShellTree->Width()); },
//       [this](const std::wstring& v) { ShellTree->SetWidth(StrToIntDef(v, ShellTree->Width())); });
//   ... in FormCreate:
//   FormStorage1->IniFileName = ExtractFilePath(Application->ExeName()) + L"Dovrel.ini";
//   FormStorage1->SetActive(true);
//
// Keys, in the section IniSection: "Placement.Left", "Placement.Top",
// "Placement.Width", "Placement.Height", "Placement.State" (0 normal,
// 2 maximized; a minimized window comes back normal), then one key per
// stored value, named as given.
//
// A restored window is at least MinWidth x MinHeight and lies in the work
// area of the screen nearest to the stored place, whatever the file says.
// Saving on close or destroy never throws: a file that cannot be written
// calls OnSaveError once, and is not tried again.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "formstorage/placement.h"
#include "vcl/vcl.h"

class TFormStorage : public TComponent {
 public:
  explicit TFormStorage(TForm* owner);
  ~TFormStorage() override;

  std::wstring IniFileName;
  std::wstring IniSection = L"Main";
  bool StorePlacement = true;
  // The smallest window the form is usable in.
  int MinWidth = 200;
  int MinHeight = 150;
  std::function<void()> OnSaveError;
  bool Active() const { return active_; }
  void SetActive(bool v);

  void AddStoredValue(const std::wstring& key, std::function<std::wstring()> get,
                      std::function<void(const std::wstring&)> set);

  void SaveFormPlacement();     // placement and values; EInOutError when the file cannot be written
  void RestoreFormPlacement();  // what the file holds; the rest stays

 private:
  struct Value {
    std::wstring key;
    std::function<std::wstring()> get;
    std::function<void(const std::wstring&)> set;
  };
  TForm* form_;
  std::vector<Value> values_;
  bool active_ = false;
  bool restored_ = false;
  bool saveFailed_ = false;
  void SaveFromHook();
};
