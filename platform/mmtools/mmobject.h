// The processing chain: persistent objects with change notification, and the
// components that pass buffers of sample data from a source through effects
// to the wave output.
//
// The chain is pulled: the wave output asks its input for a buffer
// (BufferLoad), each component asks its own input and then works on the
// buffer in place. Opened, Started, Stopped, Closed and Refilled travel
// from the wave output to the source; the chain's wave format travels from
// the source to the output (SetPWaveFormat). Everything runs on the window
// thread, since the wave output works with window call-back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mmtools/waveio.h"
#include "vcl/classes.h"

// The pack's exceptions. A chain component raises its own class with the
// text of the layer below.
class EMMError : public Exception { using Exception::Exception; };
class EMMWaveError : public EMMError { using EMMError::EMMError; };
class EMMMpegError : public EMMError { using EMMError::EMMError; };
class EMMDSPError : public EMMError { using EMMError::EMMError; };

// A persistent object of the pack: assignable, announces its changes.
class TMMObject : public TObject {
 public:
  virtual void Assign(TObject* source);
  TNotifyEvent OnChange;

 protected:
  virtual void Changed();
};

// Change notification from a data object to the components that use it.
class TMMObserver : public TObject {
 public:
  explicit TMMObserver(std::function<void(TObject* sender)> onNotify) : onNotify_(std::move(onNotify)) {}
  void Notify(TObject* sender) {
    if (onNotify_) onNotify_(sender);
  }

 private:
  std::function<void(TObject*)> onNotify_;
};

class TMMObservable {
 public:
  void AddObserver(TMMObserver* o);
  void RemoveObserver(TMMObserver* o);
  void NotifyObservers(TObject* sender);

 private:
  std::vector<TMMObserver*> observers_;
};

// One buffer on its way through the chain: the chain fills Data up to
// Capacity bytes and says in Count how many it produced.
struct TMMBuffer {
  uint8_t* Data = nullptr;
  int32_t Capacity = 0;
  int32_t Count = 0;
};

class TMMDSPComponent : public TComponent {
 public:
  explicit TMMDSPComponent(TComponent* owner) : TComponent(owner) {}
  ~TMMDSPComponent() override;

  TMMDSPComponent* Input() const { return input_; }
  TMMDSPComponent* Output() const { return output_; }
  // Linking A's output to B links B's input to A; B takes A's format.
  virtual void SetInput(TMMDSPComponent* input);
  void SetOutput(TMMDSPComponent* output);

  // The chain's wave format at this component's output, or none.
  const TMMWaveFormat* PWaveFormat() const { return format_.empty() ? nullptr : Format(); }
  virtual void SetPWaveFormat(const TMMWaveFormat* format);
  bool Enabled = true;

  // The chain's notifications, sent from the wave output towards the source.
  virtual void Opened();
  virtual void Closed();
  virtual void Started();
  virtual void Stopped();
  virtual void Refilled();  // the output refills its buffers after a reset
  bool IsOpen() const { return chainOpen_; }
  bool IsStarted() const { return chainStarted_; }

  // Fills the buffer; More stays false when the data ends with this buffer.
  virtual void BufferLoad(TMMBuffer& buffer, bool& more);
  // A buffer the output has played, passed on to the components behind it.
  virtual void BufferReady(TMMBuffer& buffer);

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  // Runs an event on the window thread (the chain's call-backs already do).
  static void Dispatch(const std::function<void()>& event) {
    if (event) event();
  }
  // The format this component receives from its input.
  virtual void InputFormatChanged(const TMMWaveFormat* format) { SetPWaveFormat(format); }

 private:
  const TMMWaveFormat* Format() const { return reinterpret_cast<const TMMWaveFormat*>(format_.data()); }
  TMMDSPComponent* input_ = nullptr;
  TMMDSPComponent* output_ = nullptr;
  std::vector<uint8_t> format_;
  bool chainOpen_ = false;
  bool chainStarted_ = false;
};

// Shows an error of the chain once (the application's error box on Windows;
// tests put their own here).
using TMMErrorHandler = std::function<void(const std::wstring& message)>;
void SetMMErrorHandler(TMMErrorHandler handler);
void ShowMMError(const std::wstring& message);
