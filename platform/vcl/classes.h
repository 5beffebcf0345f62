// Components: ownership, names, notification and events.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sysutils.h"

class TObject {
 public:
  virtual ~TObject() = default;
};

class TComponent;

// Events are std::function members; handlers are bound member functions:
//   btnDown->OnClick = bind(this, &TMainForm::btnDownClick);
using TNotifyEvent = std::function<void(TObject* Sender)>;

template <class T, class R, class... A>
std::function<R(A...)> bind(T* obj, R (T::*method)(A...)) {
  return [obj, method](A... args) -> R { return (obj->*method)(std::forward<A>(args)...); };
}

enum TOperation { opInsert, opRemove };

// A component is owned by its owner and destroyed with it. Components that
// keep a pointer to another component call FreeNotification on it and drop
// the pointer in Notification(..., opRemove).
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int i) const { return components_.at(i); }
  TComponent* FindComponent(const std::wstring& name) const;

  std::wstring Name;  // the field's name, used by form storage
  long long Tag = 0;

  // Asks `other` to tell this component when it is destroyed.
  void FreeNotification(TComponent* other);
  void RemoveFreeNotification(TComponent* other);

  bool Destroying() const { return destroying_; }

 protected:
  virtual void Notification(TComponent* component, TOperation operation);

 private:
  void Insert(TComponent* c);
  void Remove(TComponent* c);

  TComponent* owner_;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> notifyOnFree_;
  bool destroying_ = false;
};
