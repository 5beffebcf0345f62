/*
 * Keeps a collection of key combinations for one form and registers each enabled one as a
 * system-wide hot key on the form's window. The component replaces the form's window procedure
 * with Hook, which finds the component again through a window property. Hook turns WM_HOTKEY into
 * the item's and the component's events, disables registered items on WM_DESTROY, and passes every
 * message to the saved procedure. Items register when they are enabled or when Loaded runs, and
 * unregister when disabled or when the component is destroyed. Entry maps each TVirtKey value to a
 * Windows key code and a display name.
 */
#include "AMHotKey.h"

namespace {

// Window property under which the component stores itself, so the static Hook can find its
// instance from the window handle alone.
const wchar_t* const kHookProp = L"PelloriHotKeys";

struct KeyEntry {
  UINT code;
  const wchar_t* name;
};

// vk0..vk9, vkA..vkZ, vkNumpad0..9, vkF1..vkF24 follow their first member.
KeyEntry Entry(TVirtKey key) {
  // Holds keys vkNone to vkHelp and is indexed directly by the enumeration value, so its order
  // must match TVirtKey.
  static const KeyEntry named[] = {
      {0, L"None"},        {VK_CANCEL, L"Cancel"}, {VK_BACK, L"Back"},     {VK_TAB, L"Tab"},
      {VK_CLEAR, L"Clear"}, {VK_RETURN, L"Return"}, {VK_PAUSE, L"Pause"},  {VK_CAPITAL, L"Capital"},
      {VK_ESCAPE, L"Escape"}, {VK_SPACE, L"Space"}, {VK_PRIOR, L"Prior"},  {VK_NEXT, L"Next"},
      {VK_END, L"End"},    {VK_HOME, L"Home"},     {VK_LEFT, L"Left"},     {VK_UP, L"Up"},
      {VK_RIGHT, L"Right"}, {VK_DOWN, L"Down"},    {VK_SELECT, L"Select"}, {VK_EXECUTE, L"Execute"},
      {VK_SNAPSHOT, L"Snapshot"}, {VK_INSERT, L"Insert"}, {VK_DELETE, L"Delete"}, {VK_HELP, L"Help"}};
  static const KeyEntry tail[] = {{VK_MULTIPLY, L"Multiply"}, {VK_ADD, L"Add"},
                                  {VK_SEPARATOR, L"Separator"}, {VK_SUBTRACT, L"Subtract"},
                                  {VK_DECIMAL, L"Decimal"},   {VK_DIVIDE, L"Divide"}};
  static const KeyEntry last[] = {{VK_NUMLOCK, L"Numlock"}, {VK_SCROLL, L"Scroll"}, {VK_APPS, L"Apps"}};
  // One name buffer per key for the generated names, so a returned name stays valid; a later call
  // for the same key rewrites the same text.
  static wchar_t scratch[vkCount][10];
  const int k = key;
  auto made = [&](UINT code, const wchar_t* prefix, int n) {
    swprintf(scratch[k], 10, L"%ls%d", prefix, n);
    return KeyEntry{code, scratch[k]};
  };
  // The ranges are tested in enumeration order, and each test relies on the earlier ranges being
  // handled already. Example: vkF2 lies past vkDivide, giving code VK_F1 + 1 and name F2;
  // vkNumpad3 gives VK_NUMPAD0 + 3 and Numpad3; vkC gives code 'C' and name C.
  if (k <= vkHelp) return named[k];
  if (k <= vk9) return made('0' + (k - vk0), L"", k - vk0);
  if (k <= vkZ) {
    scratch[k][0] = static_cast<wchar_t>(L'A' + (k - vkA));
    scratch[k][1] = 0;
    return {static_cast<UINT>('A' + (k - vkA)), scratch[k]};
  }
  if (k <= vkNumpad9) return made(VK_NUMPAD0 + (k - vkNumpad0), L"Numpad", k - vkNumpad0);
  if (k <= vkDivide) return tail[k - vkMultiply];
  if (k <= vkF24) return made(VK_F1 + (k - vkF1), L"F", k - vkF1 + 1);
  if (k < vkCount) return last[k - vkNumlock];
  // Values at or past vkCount are treated as no key.
  return {0, L"None"};
}

TForm* OwnerForm(TComponent* owner) { return dynamic_cast<TForm*>(owner); }

// Runs in the base initializer, before the new component joins the owner, so any TAMHotKeys
// already among the owner's components is a second one. A null owner passes the first check but
// fails the form check.
TComponent* CheckOwner(TComponent* owner) {
  if (owner) {
    for (int i = 0; i < owner->ComponentCount(); ++i)
      if (dynamic_cast<TAMHotKeys*>(owner->Components(i)))
        throw Exception(L"No more than one HotKeys component on a form");
  }
  if (!OwnerForm(owner)) throw Exception(L"The owner of HotKeys must be a form");
  return owner;
}

}  // namespace

UINT VirtKeyCode(TVirtKey key) { return Entry(key).code; }
std::wstring VirtKeyName(TVirtKey key) { return Entry(key).name; }

// ---- items ------------------------------------------------------------------------------------

THotKeyItem::THotKeyItem(THotKeys* collection, int id) : collection_(collection), id_(id) {}

// Finds this item's position by searching the collection; answers -1 when the collection no longer
// holds it.
int THotKeyItem::Index() const {
  for (int i = 0; i < collection_->Count(); ++i)
    if (collection_->Items(i) == this) return i;
  return -1;
}

// Only a change of state registers or unregisters; setting the same value again does nothing.
void THotKeyItem::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  if (value)
    Register();
  else
    Unregister();
}

// Modifiers are ignored while the item holds no key, and a change does not re-register a
// combination that is already registered.
void THotKeyItem::SetModifiers(TModifiers value) {
  if (value != modifiers_ && virtKey_ != vkNone) modifiers_ = value;
}

// Out-of-range values are ignored. Clearing the key also disables the item and drops its
// modifiers.
void THotKeyItem::SetVirtKey(TVirtKey value) {
  if (value == virtKey_ || value >= vkCount) return;
  virtKey_ = value;
  if (value == vkNone) {
    SetEnabled(false);
    modifiers_ = 0;
  }
}

void THotKeyItem::Assign(const THotKeyItem& source) {
  SetEnabled(source.Enabled());
  SetModifiers(source.Modifiers());
  SetVirtKey(source.VirtKey());
}

// Modifier names are joined without separators and followed by an underscore. For example, Shift
// and Control with vkF2 give ShiftControl_F2; with no modifier, only the key name is returned.
std::wstring THotKeyItem::GetDisplayName() const {
  std::wstring s;
  if (modifiers_ & modShift) s += L"Shift";
  if (modifiers_ & modControl) s += L"Control";
  if (modifiers_ & modAlt) s += L"Alt";
  if (modifiers_ & modWin) s += L"Win";
  if (!s.empty()) s += L"_";
  return s + VirtKeyName(virtKey_);
}

void THotKeyItem::Register() {
  // Cleared first, so that an item with no key, no window or a refused combination reads as not
  // registered.
  registered_ = false;
  if (virtKey_ == vkNone) return;
  const HWND wnd = collection_->GetOwner()->OwnerWindow();
  if (!wnd) return;
  UINT flags = 0;
  if (modifiers_ & modAlt) flags |= MOD_ALT;
  if (modifiers_ & modControl) flags |= MOD_CONTROL;
  if (modifiers_ & modShift) flags |= MOD_SHIFT;
  if (modifiers_ & modWin) flags |= MOD_WIN;
  // A combination another program holds is refused silently.
  registered_ = RegisterHotKey(wnd, id_, flags, VirtKeyCode(virtKey_)) != FALSE;
}

void THotKeyItem::Unregister() {
  if (!registered_) return;
  if (UnregisterHotKey(collection_->GetOwner()->OwnerWindow(), id_)) registered_ = false;
}

// ---- the collection ---------------------------------------------------------------------------

THotKeyItem* THotKeys::Add() {
  // Ids only grow and are never reused, even after Assign empties the collection, so a WM_HOTKEY
  // id names at most one item.
  items_.push_back(std::make_unique<THotKeyItem>(this, nextId_++));
  return items_.back().get();
}

void THotKeys::Assign(const THotKeys& source) {
  if (&source == this) return;
  // Disabling first unregisters the old combinations while their ids are still known.
  for (auto& item : items_) item->SetEnabled(false);
  items_.clear();
  for (int i = 0; i < source.Count(); ++i) Add()->Assign(*source.Items(i));
}

// ---- the component ----------------------------------------------------------------------------

TAMHotKeys::TAMHotKeys(TComponent* owner)
    : TComponent(CheckOwner(owner)), hotKeys_(std::make_unique<THotKeys>(this)) {
  // The owner is a form here, because CheckOwner throws otherwise. The property must be set before
  // the procedure is replaced, since without it Hook falls back to the default procedure.
  window_ = OwnerForm(owner)->Handle();
  SetPropW(window_, kHookProp, this);
  savedProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TAMHotKeys::Hook)));
}

TAMHotKeys::~TAMHotKeys() {
  // Items still registered go with the component, so that a new one on the
  // same window can take the same combinations.
  for (int i = 0; i < hotKeys_->Count(); ++i) hotKeys_->Items(i)->Unregister();
  hotKeys_.reset();
  // The original procedure and the property are restored only while the window still exists.
  if (window_ && savedProc_ && IsWindow(window_)) {
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(savedProc_));
    RemovePropW(window_, kHookProp);
  }
}

HWND TAMHotKeys::OwnerWindow() const { return window_; }

void TAMHotKeys::Loaded() {
  for (int i = 0; i < hotKeys_->Count(); ++i) {
    THotKeyItem* item = hotKeys_->Items(i);
    if (item->Enabled()) item->Register();
  }
}

// Only the first item with this id gets its event, followed by the component's OnHotKeys with that
// item's index.
void TAMHotKeys::HotKeyPressed(int id) {
  for (int i = 0; i < hotKeys_->Count(); ++i) {
    THotKeyItem* item = hotKeys_->Items(i);
    if (item->ID() != id) continue;
    if (item->OnHotKey) item->OnHotKey(this);
    if (OnHotKeys) OnHotKeys(this, static_cast<uint16_t>(i));
    return;
  }
  // An id of no item (registered by other code) is not ours.
}

LRESULT CALLBACK TAMHotKeys::Hook(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<TAMHotKeys*>(GetPropW(wnd, kHookProp));
  if (!self) return DefWindowProcW(wnd, msg, wParam, lParam);
  const WNDPROC next = self->savedProc_;
  if (msg == WM_HOTKEY) {
    self->HotKeyPressed(static_cast<int>(LOWORD(wParam)));
  } else if (msg == WM_DESTROY) {
    // When the window is destroyed, registered items are disabled while the handle is still valid,
    // and they stay disabled afterwards.
    for (int i = 0; i < self->hotKeys_->Count(); ++i) {
      THotKeyItem* item = self->hotKeys_->Items(i);
      if (item->Registered()) item->SetEnabled(false);
    }
  }
  // Every message, handled or not, is passed on to the form's own procedure.
  return CallWindowProcW(next, wnd, msg, wParam, lParam);
}
