#include "classes.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_) owner_->Insert(this);
}

TComponent::~TComponent() {
  destroying_ = true;
  // Tell the components that asked, then free what we own, last first.
  std::vector<TComponent*> notify;
  notify.swap(notifyOnFree_);
  for (TComponent* c : notify) {
    c->RemoveFreeNotification(this);
    c->Notification(this, opRemove);
  }
  while (!components_.empty()) {
    TComponent* c = components_.back();
    delete c;  // its destructor removes it from components_
  }
  if (owner_) {
    owner_->Remove(this);
    if (!owner_->destroying_) owner_->Notification(this, opRemove);
  }
}

TComponent* TComponent::FindComponent(const std::wstring& name) const {
  for (TComponent* c : components_)
    if (SameText(c->Name, name)) return c;
  return nullptr;
}

void TComponent::FreeNotification(TComponent* other) {
  if (!other || other == this) return;
  if (std::find(other->notifyOnFree_.begin(), other->notifyOnFree_.end(), this) == other->notifyOnFree_.end())
    other->notifyOnFree_.push_back(this);
  if (std::find(notifyOnFree_.begin(), notifyOnFree_.end(), other) == notifyOnFree_.end())
    notifyOnFree_.push_back(other);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
  auto drop = [](std::vector<TComponent*>& v, TComponent* c) { v.erase(std::remove(v.begin(), v.end(), c), v.end()); };
  drop(notifyOnFree_, other);
  if (other) drop(other->notifyOnFree_, this);
}

void TComponent::Notification(TComponent*, TOperation) {}

void TComponent::Insert(TComponent* c) { components_.push_back(c); }

void TComponent::Remove(TComponent* c) {
  components_.erase(std::remove(components_.begin(), components_.end(), c), components_.end());
}
