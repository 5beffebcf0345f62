#include "scktcomp.h"

#include <ws2tcpip.h>

#include "controls.h"

namespace {
constexpr UINT CM_SOCKETMESSAGE = WM_USER + 0x7F01;

void StartWinsock() {
  static bool started = false;
  if (started) return;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw ESocketError(L"Windows Sockets could not be started");
  started = true;
}
}  // namespace

TClientSocket::TClientSocket(TComponent* owner) : TComponent(owner) {
  window_ = AllocateHWnd([this](TMessage& m) { return HandleMessage(m.Msg, m.WParam, m.LParam); });
}

TClientSocket::~TClientSocket() {
  OnDisconnect = nullptr;
  Close();
  DeallocateHWnd(window_);
}

void TClientSocket::Error(TErrorEvent event, int code) {
  if (OnError) OnError(this, event, code);
  if (code != 0) {
    Close();
    throw ESocketError(L"Windows socket error: " + IntToStr(code));
  }
}

void TClientSocket::Open() {
  if (Active()) return;
  StartWinsock();
  addrinfoW hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfoW* found = nullptr;
  std::wstring port = IntToStr(Port);
  if (GetAddrInfoW(Host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
    Error(eeLookup, WSAGetLastError() ? WSAGetLastError() : WSAHOST_NOT_FOUND);
    return;
  }
  socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket_ == INVALID_SOCKET) {
    FreeAddrInfoW(found);
    Error(eeGeneral, WSAGetLastError());
    return;
  }
  WSAAsyncSelect(socket_, window_, CM_SOCKETMESSAGE, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE);
  int r = connect(socket_, found->ai_addr, static_cast<int>(found->ai_addrlen));
  FreeAddrInfoW(found);
  if (r == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) Error(eeConnect, WSAGetLastError());
}

void TClientSocket::Close() {
  if (!Active()) return;
  bool wasConnected = connected_;
  WSAAsyncSelect(socket_, window_, 0, 0);
  closesocket(socket_);
  socket_ = INVALID_SOCKET;
  connected_ = false;
  // Drop notifications of the closed socket that are still queued.
  MSG msg;
  while (PeekMessageW(&msg, window_, CM_SOCKETMESSAGE, CM_SOCKETMESSAGE, PM_REMOVE)) {
  }
  if (wasConnected && OnDisconnect) OnDisconnect(this);
}

int TClientSocket::SendText(const std::string& text) {
  if (!connected_) return 0;
  size_t sent = 0;
  for (int tries = 0; sent < text.size() && tries < 100; ++tries) {
    int n = send(socket_, text.data() + sent, static_cast<int>(text.size() - sent), 0);
    if (n == SOCKET_ERROR) {
      if (WSAGetLastError() != WSAEWOULDBLOCK) {
        Error(eeSend, WSAGetLastError());
        break;
      }
      Sleep(10);
      continue;
    }
    sent += n;
  }
  return static_cast<int>(sent);
}

std::string TClientSocket::ReceiveText() {
  std::string out;
  if (!Active()) return out;
  char buf[4096];
  for (;;) {
    int n = recv(socket_, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, n);
  }
  return out;
}

bool TClientSocket::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != CM_SOCKETMESSAGE) return false;
  if (static_cast<SOCKET>(wp) != socket_) return true;  // an old socket's news
  int error = WSAGETSELECTERROR(lp);
  switch (WSAGETSELECTEVENT(lp)) {
    case FD_CONNECT:
      if (error) {
        Error(eeConnect, error);
      } else {
        connected_ = true;
        if (OnConnect) OnConnect(this);
      }
      break;
    case FD_READ:
      if (error) Error(eeReceive, error);
      else if (OnRead) OnRead(this);
      break;
    case FD_CLOSE:
      // Data still waiting is offered first.
      if (OnRead) OnRead(this);
      Close();
      break;
    default:
      break;
  }
  return true;
}
