// The processing chain's base classes.
#include "mmtools/mmobject.h"

#include <algorithm>

#ifdef _WIN32
#include "vcl/forms.h"
#endif

void TMMObject::Assign(TObject* source) {
  if (source != this) throw EMMError(L"Cannot assign to this object");
}

void TMMObject::Changed() {
  if (OnChange) OnChange(this);
}

void TMMObservable::AddObserver(TMMObserver* o) {
  if (o && std::find(observers_.begin(), observers_.end(), o) == observers_.end()) observers_.push_back(o);
}

void TMMObservable::RemoveObserver(TMMObserver* o) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), o), observers_.end());
}

void TMMObservable::NotifyObservers(TObject* sender) {
  std::vector<TMMObserver*> copy = observers_;  // an observer may unregister itself
  for (TMMObserver* o : copy)
    if (std::find(observers_.begin(), observers_.end(), o) != observers_.end()) o->Notify(sender);
}

TMMDSPComponent::~TMMDSPComponent() {
  SetInput(nullptr);
  SetOutput(nullptr);
}

void TMMDSPComponent::SetInput(TMMDSPComponent* input) {
  if (input == input_) return;
  TMMDSPComponent* old = input_;
  input_ = nullptr;
  if (old) {
    old->output_ = nullptr;
    RemoveFreeNotification(old);
    old->RemoveFreeNotification(this);
  }
  if (input) {
    if (input->output_) input->output_->SetInput(nullptr);
    input_ = input;
    input->output_ = this;
    FreeNotification(input);
    input->FreeNotification(this);
    InputFormatChanged(input->PWaveFormat());
  }
}

void TMMDSPComponent::SetOutput(TMMDSPComponent* output) {
  if (output) {
    output->SetInput(this);
  } else if (output_) {
    output_->SetInput(nullptr);
  }
}

void TMMDSPComponent::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == input_) input_ = nullptr;
  if (component == output_) output_ = nullptr;
}

void TMMDSPComponent::SetPWaveFormat(const TMMWaveFormat* format) {
  format_ = CopyFormat(format);
  if (!format_.empty()) format_.resize(std::max(format_.size(), sizeof(TMMWaveFormat)), 0);
  if (output_) output_->InputFormatChanged(PWaveFormat());
}

void TMMDSPComponent::Opened() {
  chainOpen_ = true;
  if (input_) input_->Opened();
}

void TMMDSPComponent::Closed() {
  chainOpen_ = false;
  chainStarted_ = false;
  if (input_) input_->Closed();
}

void TMMDSPComponent::Started() {
  chainStarted_ = true;
  if (input_) input_->Started();
}

void TMMDSPComponent::Stopped() {
  chainStarted_ = false;
  if (input_) input_->Stopped();
}

void TMMDSPComponent::Refilled() {
  if (input_) input_->Refilled();
}

void TMMDSPComponent::BufferLoad(TMMBuffer& buffer, bool& more) {
  if (input_) {
    input_->BufferLoad(buffer, more);
  } else {
    buffer.Count = 0;
    more = false;
  }
}

void TMMDSPComponent::BufferReady(TMMBuffer& buffer) {
  if (output_) output_->BufferReady(buffer);
}

namespace {
TMMErrorHandler& ErrorHandler() {
  static TMMErrorHandler handler;
  return handler;
}
}  // namespace

void SetMMErrorHandler(TMMErrorHandler handler) { ErrorHandler() = std::move(handler); }

void ShowMMError(const std::wstring& message) {
  if (ErrorHandler()) {
    ErrorHandler()(message);
    return;
  }
#ifdef _WIN32
  Application->ShowException(message);
#endif
}
