// Dragging files in and out: a file drop target on a control (OLE, CF_HDROP)
// and a file drop source, plus the helper for WM_DROPFILES.
//
//   DropFileTarget1 = new TDropFileTarget(this);
//   DropFileTarget1->OnDrop = bind(this, &TMainForm::DropFileTarget1Drop);
//   DropFileTarget1->Register(lvwBrin);     // in FormCreate
//   ... DropFileTarget1->Files holds the dropped full paths in OnDrop.
//   DropFileTarget1->Unregister();          // in FormDestroy
#pragma once

#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <functional>
#include <string>
#include <vector>

#include "vcl/vcl.h"

// The names carried by a WM_DROPFILES drop (the caller finishes the drop).
std::vector<std::wstring> DroppedFileNames(HDROP drop);

using TDropEvent = std::function<void(TObject* Sender, TShiftState Shift, POINT Point, DWORD& Effect)>;

class TDropFileTarget : public TComponent {
 public:
  explicit TDropFileTarget(TComponent* owner);
  ~TDropFileTarget() override;

  // Accepts file drops on the control's window (OLE is started for the
  // thread on first use).
  void Register(TWinControl* control);
  void Unregister();
  bool Registered() const { return control_ != nullptr; }

  DWORD DragTypes = DROPEFFECT_COPY;  // the effects offered to the source
  std::vector<std::wstring> Files;    // the dropped full paths, during OnDrop
  TDropEvent OnDrop;

  // The OLE object itself (tests hand it a data object directly).
  IDropTarget* DropTarget() const { return target_; }

 private:
  friend class TargetObject;
  void Dropped(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect);
  IDropTarget* target_ = nullptr;
  TWinControl* control_ = nullptr;
};

class TDropFileSource : public TComponent {
 public:
  explicit TDropFileSource(TComponent* owner) : TComponent(owner) {}
  std::vector<std::wstring> Files;    // full paths to drag
  DWORD DragTypes = DROPEFFECT_COPY;
  TNotifyEvent OnDrop;                // the files were dropped somewhere

  // Runs the drag until the drop or a cancel (Esc, or the other button);
  // answers the effect, DROPEFFECT_NONE when nothing was dropped.
  DWORD Execute();

  // The data object of Files (CF_HDROP); the caller releases it.
  IDataObject* CreateDataObject() const;
};
