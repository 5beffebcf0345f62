// A non-blocking client socket driven by window messages.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <functional>
#include <string>

#include "classes.h"

enum TErrorEvent { eeGeneral, eeSend, eeReceive, eeConnect, eeDisconnect, eeLookup };

class ESocketError : public Exception {
  using Exception::Exception;
};

// OnError gets the Windows Sockets error code by reference; a handler that
// sets it to 0 keeps the socket from raising ESocketError.
using TSocketErrorEvent = std::function<void(TObject* Sender, TErrorEvent ErrorEvent, int& ErrorCode)>;

class TClientSocket : public TComponent {
 public:
  explicit TClientSocket(TComponent* owner);
  ~TClientSocket() override;

  std::wstring Host;  // name or dotted address
  int Port = 0;

  void Open();   // starts connecting; OnConnect or OnError follow
  void Close();  // OnDisconnect when it was open
  bool Active() const { return socket_ != INVALID_SOCKET; }
  bool Connected() const { return connected_; }

  // Protocol text is bytes; the caller converts at this boundary.
  int SendText(const std::string& text);  // bytes sent
  std::string ReceiveText();              // what has arrived so far

  TNotifyEvent OnConnect;
  TNotifyEvent OnDisconnect;
  TNotifyEvent OnRead;
  TSocketErrorEvent OnError;

 private:
  bool HandleMessage(UINT msg, WPARAM wp, LPARAM lp);
  void Error(TErrorEvent event, int code);
  HWND window_ = nullptr;
  SOCKET socket_ = INVALID_SOCKET;
  bool connected_ = false;
};
