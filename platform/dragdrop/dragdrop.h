// Dragging files in and out: a file drop target on a control (OLE, CF_HDROP)
// and a file drop source, plus the helper for WM_DROPFILES; and a private
// drag from one control of the program to another.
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

// A drop target on one control's window (OLE is started for the thread on
// first use). What it accepts and takes is its kind's own.
class TDropTarget : public TComponent {
 public:
  explicit TDropTarget(TComponent* owner);
  ~TDropTarget() override;

  void Register(TWinControl* control);
  void Unregister();
  bool Registered() const { return control_ != nullptr; }

  DWORD DragTypes = DROPEFFECT_COPY;  // the effects offered to the source
  TDropEvent OnDrop;

  // The OLE object itself (tests hand it a data object directly).
  IDropTarget* DropTarget() const { return target_; }

 protected:
  virtual bool Accepts(IDataObject* data) const = 0;
  // Reads the drop before OnDrop runs, and forgets it afterwards.
  virtual bool Take(IDataObject* data) = 0;
  virtual void Forget() {}

 private:
  friend class TargetObject;
  void Dropped(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect);
  IDropTarget* target_ = nullptr;
  TWinControl* control_ = nullptr;
};

// Accepts dropped files (CF_HDROP).
class TDropFileTarget : public TDropTarget {
 public:
  explicit TDropFileTarget(TComponent* owner) : TDropTarget(owner) {}
  std::vector<std::wstring> Files;    // the dropped full paths, during OnDrop

 protected:
  bool Accepts(IDataObject* data) const override;
  bool Take(IDataObject* data) override;
  void Forget() override { Files.clear(); }
};

// Things dragged inside this program that are not files on the PC (rows of
// the player's list): the drag carries only a named format and the id of
// the process, so that no other program, and no other copy of this one,
// takes it. What was dragged is the source control's selection.
class TDropPrivateTarget : public TDropTarget {
 public:
  explicit TDropPrivateTarget(TComponent* owner) : TDropTarget(owner) {}
  std::wstring Format;  // the name of the private clipboard format

 protected:
  bool Accepts(IDataObject* data) const override;
  bool Take(IDataObject* data) override { return Accepts(data); }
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

// The source of a private drag (see TDropPrivateTarget).
class TDropPrivateSource : public TComponent {
 public:
  explicit TDropPrivateSource(TComponent* owner) : TComponent(owner) {}
  std::wstring Format;
  DWORD DragTypes = DROPEFFECT_COPY;

  // As TDropFileSource::Execute.
  DWORD Execute();
  IDataObject* CreateDataObject() const;
};
