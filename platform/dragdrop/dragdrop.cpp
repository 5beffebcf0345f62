/*
 * OLE drag and drop for the component classes declared in dragdrop.h. TDropTarget::Register wraps
 * the component in a reference-counted TargetObject and registers it on the control's window. OLE
 * then calls DragEnter, DragOver and Drop, which ask the component's Accepts; on a drop, Dropped
 * runs Take, OnDrop and Forget in that order. Unregister revokes the window and detaches the
 * object, so any reference OLE still holds no longer reaches the component. The sources put one
 * format into a BytesDataObject (a DROPFILES block, or the process id under a registered private
 * format), and RunDrag drives DoDragDrop with a SourceObject until the drop or a cancel.
 */
#include "dragdrop.h"

#include <shellapi.h>
#include <shlobj.h>

namespace {

void StartOle() {
  // The flag is process-wide, so OleInitialize runs on the first call only, on whichever thread
  // makes it; its result is not checked.
  static bool started = false;
  if (!started) {
    OleInitialize(nullptr);
    started = true;
  }
}

// The count starts at 1, so the creator holds one reference and must Release it; the object
// deletes itself when the count reaches zero. QueryInterface answers only IUnknown and the wrapped
// interface, adding a reference for the caller.
template <class Interface>
class TComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == __uuidof(Interface)) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG n = InterlockedDecrement(&refs_);
    // Returns the local n rather than refs_, because the object may already be deleted.
    if (n == 0) delete this;
    return n;
  }
  virtual ~TComObject() = default;

 private:
  LONG refs_ = 1;
};

bool HasFiles(IDataObject* data) {
  FORMATETC fmt{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  return data && data->QueryGetData(&fmt) == S_OK;
}

TShiftState ShiftFromKeyState(DWORD keys) {
  // MK_SHIFT | MK_LBUTTON gives ssShift | ssLeft; other key flags are dropped.
  return ((keys & MK_SHIFT) ? ssShift : 0) | ((keys & MK_CONTROL) ? ssCtrl : 0) | ((keys & MK_ALT) ? ssAlt : 0) |
         ((keys & MK_LBUTTON) ? ssLeft : 0) | ((keys & MK_RBUTTON) ? ssRight : 0);
}

CLIPFORMAT PrivateFormat(const std::wstring& name) {
  // An empty name gives 0, which callers treat as no format.
  return name.empty() ? 0 : static_cast<CLIPFORMAT>(RegisterClipboardFormatW(name.c_str()));
}

// The effect for a drag: the first of copy, move, link that both sides allow.
DWORD ChooseEffect(DWORD offered, DWORD allowed) {
  // Offered COPY | MOVE against allowed MOVE | LINK leaves MOVE, so MOVE is answered.
  DWORD both = offered & allowed;
  for (DWORD e : {DWORD(DROPEFFECT_COPY), DWORD(DROPEFFECT_MOVE), DWORD(DROPEFFECT_LINK)})
    if (both & e) return e;
  return DROPEFFECT_NONE;
}

}  // namespace

std::vector<std::wstring> DroppedFileNames(HDROP drop) {
  std::vector<std::wstring> names;
  // Index 0xFFFFFFFF asks for the count; each length excludes the terminator, so the buffer gets n
  // + 1 and is then cut back to n.
  UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    UINT n = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring name(n + 1, L'\0');
    DragQueryFileW(drop, i, &name[0], n + 1);
    name.resize(n);
    names.push_back(name);
  }
  return names;
}

// ---- Drop target -------------------------------------------------------------------------

class TargetObject : public TComObject<IDropTarget> {
 public:
  explicit TargetObject(TDropTarget* owner) : owner_(owner) {}
  void Detach() { owner_ = nullptr; }

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    // The verdict is kept for DragOver, which has no data object. owner_ is null once Detach has
    // run.
    accept_ = owner_ && data && owner_->Accepts(data);
    *effect = accept_ ? ChooseEffect(owner_->DragTypes, *effect) : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    *effect = accept_ && owner_ ? ChooseEffect(owner_->DragTypes, *effect) : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    accept_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override {
    // The data is checked again rather than trusting accept_.
    if (!owner_ || !data || !owner_->Accepts(data)) {
      *effect = DROPEFFECT_NONE;
      return S_OK;
    }
    *effect = ChooseEffect(owner_->DragTypes, *effect);
    // The drop handler runs inside the source's drag loop: keep every
    // exception on this side of the OLE call.
    TDropTarget* owner = owner_;
    Guarded([&] { owner->Dropped(data, keys, pt, effect); });
    accept_ = false;
    return S_OK;
  }

 private:
  TDropTarget* owner_;
  bool accept_ = false;
};

TDropTarget::TDropTarget(TComponent* owner) : TComponent(owner) {}

TDropTarget::~TDropTarget() { Unregister(); }

// Any earlier control is unregistered first, so a component targets one window. If registration
// fails, Detach and Release drop the only reference and delete the object before the throw; on
// success target_ keeps the creation reference.
void TDropTarget::Register(TWinControl* control) {
  Unregister();
  StartOle();
  auto* target = new TargetObject(this);
  HRESULT hr = RegisterDragDrop(control->Handle(), target);
  if (FAILED(hr)) {
    target->Detach();
    target->Release();
    throw EOSError(L"Cannot accept dropped files here");
  }
  target_ = target;
  control_ = control;
}

void TDropTarget::Unregister() {
  if (!target_) return;
  // Revokes only while the window exists. Detach runs before Release, so if OLE still holds the
  // object its later calls see no owner.
  if (control_->HandleAllocated()) RevokeDragDrop(control_->Handle());
  static_cast<TargetObject*>(target_)->Detach();
  target_->Release();
  target_ = nullptr;
  control_ = nullptr;
}

void TDropTarget::Dropped(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
  // If Take fails, OnDrop is skipped. The point is converted from screen to client coordinates,
  // and Forget runs after OnDrop, so Files is valid only during OnDrop.
  if (!Take(data)) return;
  POINT p{pt.x, pt.y};
  if (control_ && control_->HandleAllocated()) ScreenToClient(control_->Handle(), &p);
  if (OnDrop) OnDrop(this, ShiftFromKeyState(keys), p, *effect);
  Forget();
}

bool TDropFileTarget::Accepts(IDataObject* data) const { return HasFiles(data); }

bool TDropFileTarget::Take(IDataObject* data) {
  FORMATETC fmt{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  // The target owns the medium it gets and frees it once the names are copied out.
  if (data->GetData(&fmt, &medium) != S_OK) return false;
  Files = DroppedFileNames(static_cast<HDROP>(medium.hGlobal));
  ReleaseStgMedium(&medium);
  return true;
}

bool TDropPrivateTarget::Accepts(IDataObject* data) const {
  FORMATETC fmt{PrivateFormat(Format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  // Refused when the block is smaller than a DWORD or its first DWORD is not this process's id;
  // the data is fetched on each call.
  if (fmt.cfFormat == 0 || data->GetData(&fmt, &medium) != S_OK) return false;
  bool ours = false;
  if (GlobalSize(medium.hGlobal) >= sizeof(DWORD)) {
    const auto* process = static_cast<const DWORD*>(GlobalLock(medium.hGlobal));
    ours = *process == GetCurrentProcessId();
    GlobalUnlock(medium.hGlobal);
  }
  ReleaseStgMedium(&medium);
  return ours;
}

// ---- Drop source --------------------------------------------------------------------------------

namespace {

// Offers one format: a copy of fixed bytes in global memory.
class BytesDataObject : public TComObject<IDataObject> {
 public:
  BytesDataObject(CLIPFORMAT format, std::string bytes) : format_(format), bytes_(std::move(bytes)) {}

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* fmt, STGMEDIUM* medium) override {
    if (QueryGetData(fmt) != S_OK) return DV_E_FORMATETC;
    // Each call hands out a fresh zeroed copy; with pUnkForRelease null, the receiver's
    // ReleaseStgMedium frees it.
    HGLOBAL mem = GlobalAlloc(GHND, bytes_.size());
    if (!mem) return E_OUTOFMEMORY;
    bytes_.copy(static_cast<char*>(GlobalLock(mem)), bytes_.size());
    GlobalUnlock(mem);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = mem;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* fmt) override {
    // Matches the format id, HGLOBAL among the requested media, and the content aspect.
    return fmt->cfFormat == format_ && (fmt->tymed & TYMED_HGLOBAL) && fmt->dwAspect == DVASPECT_CONTENT
               ? S_OK
               : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    if (direction != DATADIR_GET) return E_NOTIMPL;
    FORMATETC fmt{format_, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return SHCreateStdEnumFmtEtc(1, &fmt, out);
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  CLIPFORMAT format_;
  std::string bytes_;
};

class SourceObject : public TComObject<IDropSource> {
 public:
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
    // Esc or both buttons down cancels; no button down drops; otherwise the drag goes on.
    if (escape || (keys & MK_LBUTTON && keys & MK_RBUTTON)) return DRAGDROP_S_CANCEL;
    if (!(keys & (MK_LBUTTON | MK_RBUTTON))) return DRAGDROP_S_DROP;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

// Runs a drag of `data` (released here) until the drop or a cancel; true
// when it was dropped, with the target's effect.
bool RunDrag(IDataObject* data, DWORD types, DWORD* effect) {
  StartOle();
  IDropSource* source = new SourceObject;
  *effect = DROPEFFECT_NONE;
  // DoDragDrop takes its own references, so both objects are released here afterwards. Only
  // DRAGDROP_S_DROP counts as a drop; any other result resets the effect to none.
  HRESULT hr = DoDragDrop(data, source, types, effect);
  source->Release();
  data->Release();
  if (hr == DRAGDROP_S_DROP) return true;
  *effect = DROPEFFECT_NONE;
  return false;
}

}  // namespace

IDataObject* TDropFileSource::CreateDataObject() const {
  // DROPFILES, then the wide names, each zero-terminated, and one more zero.
  DROPFILES head{};
  // pFiles is the offset of the names from the block's start; fWide marks them as wide. Files
  // {L"a", L"bc"} give "a\0bc\0\0", 6 wide characters.
  head.pFiles = sizeof(DROPFILES);
  head.fWide = TRUE;
  std::wstring names;
  for (const std::wstring& f : Files) names += f + L'\0';
  names += L'\0';
  std::string bytes(reinterpret_cast<const char*>(&head), sizeof head);
  bytes.append(reinterpret_cast<const char*>(names.data()), names.size() * sizeof(wchar_t));
  return new BytesDataObject(CF_HDROP, std::move(bytes));
}

DWORD TDropFileSource::Execute() {
  DWORD effect;
  // effect is always set by RunDrag, and OnDrop runs only after a real drop.
  if (RunDrag(CreateDataObject(), DragTypes, &effect) && OnDrop) OnDrop(this);
  return effect;
}

IDataObject* TDropPrivateSource::CreateDataObject() const {
  const DWORD process = GetCurrentProcessId();
  // The block is the 4 bytes of the process id that TDropPrivateTarget::Accepts compares.
  return new BytesDataObject(PrivateFormat(Format), std::string(reinterpret_cast<const char*>(&process), sizeof process));
}

DWORD TDropPrivateSource::Execute() {
  DWORD effect;
  RunDrag(CreateDataObject(), DragTypes, &effect);
  return effect;
}
