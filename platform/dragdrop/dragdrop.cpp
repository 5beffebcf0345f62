#include "dragdrop.h"

#include <shellapi.h>
#include <shlobj.h>

namespace {

void StartOle() {
  static bool started = false;
  if (!started) {
    OleInitialize(nullptr);
    started = true;
  }
}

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
  return ((keys & MK_SHIFT) ? ssShift : 0) | ((keys & MK_CONTROL) ? ssCtrl : 0) | ((keys & MK_ALT) ? ssAlt : 0) |
         ((keys & MK_LBUTTON) ? ssLeft : 0) | ((keys & MK_RBUTTON) ? ssRight : 0);
}

// The effect for a drag: the first of copy, move, link that both sides allow.
DWORD ChooseEffect(DWORD offered, DWORD allowed) {
  DWORD both = offered & allowed;
  for (DWORD e : {DWORD(DROPEFFECT_COPY), DWORD(DROPEFFECT_MOVE), DWORD(DROPEFFECT_LINK)})
    if (both & e) return e;
  return DROPEFFECT_NONE;
}

}  // namespace

std::vector<std::wstring> DroppedFileNames(HDROP drop) {
  std::vector<std::wstring> names;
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
  explicit TargetObject(TDropFileTarget* owner) : owner_(owner) {}
  void Detach() { owner_ = nullptr; }

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    accept_ = owner_ && HasFiles(data);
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
    if (!owner_ || !HasFiles(data)) {
      *effect = DROPEFFECT_NONE;
      return S_OK;
    }
    *effect = ChooseEffect(owner_->DragTypes, *effect);
    // The drop handler runs inside the source's drag loop: keep every
    // exception on this side of the OLE call.
    TDropFileTarget* owner = owner_;
    Guarded([&] { owner->Dropped(data, keys, pt, effect); });
    accept_ = false;
    return S_OK;
  }

 private:
  TDropFileTarget* owner_;
  bool accept_ = false;
};

TDropFileTarget::TDropFileTarget(TComponent* owner) : TComponent(owner) {}

TDropFileTarget::~TDropFileTarget() { Unregister(); }

void TDropFileTarget::Register(TWinControl* control) {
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

void TDropFileTarget::Unregister() {
  if (!target_) return;
  if (control_->HandleAllocated()) RevokeDragDrop(control_->Handle());
  static_cast<TargetObject*>(target_)->Detach();
  target_->Release();
  target_ = nullptr;
  control_ = nullptr;
}

void TDropFileTarget::Dropped(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
  FORMATETC fmt{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (data->GetData(&fmt, &medium) != S_OK) return;
  Files = DroppedFileNames(static_cast<HDROP>(medium.hGlobal));
  ReleaseStgMedium(&medium);
  POINT p{pt.x, pt.y};
  if (control_ && control_->HandleAllocated()) ScreenToClient(control_->Handle(), &p);
  if (OnDrop) OnDrop(this, ShiftFromKeyState(keys), p, *effect);
  Files.clear();
}

// ---- Drop source --------------------------------------------------------------------------------

namespace {

class FilesDataObject : public TComObject<IDataObject> {
 public:
  explicit FilesDataObject(const std::vector<std::wstring>& files) : files_(files) {}

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* fmt, STGMEDIUM* medium) override {
    if (QueryGetData(fmt) != S_OK) return DV_E_FORMATETC;
    // DROPFILES, then the wide names, each zero-terminated, and one more zero.
    size_t chars = 1;
    for (const std::wstring& f : files_) chars += f.size() + 1;
    HGLOBAL mem = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    if (!mem) return E_OUTOFMEMORY;
    auto* df = static_cast<DROPFILES*>(GlobalLock(mem));
    df->pFiles = sizeof(DROPFILES);
    df->fWide = TRUE;
    auto* p = reinterpret_cast<wchar_t*>(df + 1);
    for (const std::wstring& f : files_) {
      f.copy(p, f.size());
      p += f.size() + 1;
    }
    GlobalUnlock(mem);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = mem;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* fmt) override {
    return fmt->cfFormat == CF_HDROP && (fmt->tymed & TYMED_HGLOBAL) && fmt->dwAspect == DVASPECT_CONTENT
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
    FORMATETC fmt{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return SHCreateStdEnumFmtEtc(1, &fmt, out);
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  std::vector<std::wstring> files_;
};

class SourceObject : public TComObject<IDropSource> {
 public:
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
    if (escape || (keys & MK_LBUTTON && keys & MK_RBUTTON)) return DRAGDROP_S_CANCEL;
    if (!(keys & (MK_LBUTTON | MK_RBUTTON))) return DRAGDROP_S_DROP;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

}  // namespace

IDataObject* TDropFileSource::CreateDataObject() const { return new FilesDataObject(Files); }

DWORD TDropFileSource::Execute() {
  StartOle();
  IDataObject* data = CreateDataObject();
  IDropSource* source = new SourceObject;
  DWORD effect = DROPEFFECT_NONE;
  HRESULT hr = DoDragDrop(data, source, DragTypes, &effect);
  source->Release();
  data->Release();
  if (hr != DRAGDROP_S_DROP) return DROPEFFECT_NONE;
  if (OnDrop) OnDrop(this);
  return effect;
}
