/*
 * Looks up a disc's titles over the CDDB text protocol in the order connect, hello, query, read,
 * quit. Commands go out through SendCommand. Wait then pumps application messages while the socket
 * and timer handlers set the Waiting, failed_ and TimedOut flags, and an outside caller may set
 * Aborted. Each reply is built up piece by piece in assembler_ and copied to Reply, which the
 * parsers read. The pseudo-replies "600 Timeout" and "700 Abort" turn a failed wait into a code,
 * so LookupDisc can switch on it like any server answer.
 */
#include "cd/CddbClient.h"

#include "vcl/forms.h"

namespace cddb = dovrel::cddb;

const char* const TMMCDDB::DefaultServer = "gnudb.gnudb.org";

namespace {

const std::string kCrLf = "\r\n";

bool HasBlank(const std::string& s) { return s.find(' ') != std::string::npos; }

std::wstring Wide(const std::string& ansi) { return AnsiToWide(ansi); }

}  // namespace

// The socket's read, error and disconnect events and the timer's tick are the only things that end
// a Wait besides Aborted. The timer stays off until a wait starts.
TMMCDDB::TMMCDDB(TComponent* owner) : TComponent(owner) {
  socket_ = new TClientSocket(this);
  socket_->OnRead = bind(this, &TMMCDDB::ReadSocket);
  socket_->OnError = bind(this, &TMMCDDB::SocketError);
  socket_->OnDisconnect = bind(this, &TMMCDDB::SocketDisconnect);
  timer_ = new TTimer(this);
  timer_->SetEnabled(false);
  timer_->SetInterval(connectTimeOut_);
  timer_->OnTimer = bind(this, &TMMCDDB::TimerTimeOut);
}

// Unhooking these keeps a read or disconnect raised while the owned socket is torn down from
// reaching this half-destroyed object.
TMMCDDB::~TMMCDDB() {
  socket_->OnDisconnect = nullptr;
  socket_->OnRead = nullptr;
}

// ---- settings -----------------------------------------------------------------------------

void TMMCDDB::SetConnectTimeOut(int ms) {
  // The value is clamped before use, so 3000 becomes 5000 and 70000 becomes 65535. The timer is
  // stopped, and the next Wait restarts it with the new interval.
  connectTimeOut_ = ms < 5000 ? 5000 : ms > 65535 ? 65535 : ms;
  timer_->SetInterval(connectTimeOut_);
  timer_->SetEnabled(false);
}

void TMMCDDB::SetEmail(const std::string& v) {
  // The value is kept even when it is rejected; DoError then closes the socket and throws unless
  // OnError handles it. An empty address passes here, but Hello refuses it.
  email_ = v;
  if (HasBlank(v)) DoError(L"    No spaces allowed in Email");
  else if (!v.empty() && v.find('@') == std::string::npos) DoError(L"    Invalid Email address");
}

void TMMCDDB::SetHostName(const std::string& v) {
  hostName_ = v;
  if (HasBlank(v)) DoError(L"    No spaces allowed in HostName");
}

void TMMCDDB::SetAppName(const std::string& v) {
  appName_ = v;
  if (HasBlank(v)) DoError(L"    No spaces allowed in AppName");
}

void TMMCDDB::SetRevision(const std::string& v) {
  revision_ = v;
  if (HasBlank(v)) DoError(L"    No spaces allowed in Revision");
}

// ---- events -------------------------------------------------------------------------------

void TMMCDDB::DoError(const std::wstring& Msg) {
  // An OnError handler can set handled to keep the exception from being thrown. The socket is
  // closed in either case.
  bool handled = false;
  if (OnError) OnError(this, Msg, handled);
  socket_->Close();
  if (!handled) throw EMMCDDBError(Msg);
}

void TMMCDDB::DoSendData(const std::string& Msg) {
  // Only the text before the first CRLF is reported, so a command is shown without its line end;
  // text with no CRLF is reported whole.
  if (OnSendData) OnSendData(this, Msg.substr(0, Msg.find(kCrLf)));
}

void TMMCDDB::DoReceiveData(const std::string& Text) {
  if (!OnReceiveData) return;
  // Reports each CRLF-terminated line on its own; any text after the last CRLF is not reported.
  for (size_t pos = 0;;) {
    const size_t end = Text.find(kCrLf, pos);
    if (end == std::string::npos) break;
    OnReceiveData(this, Text.substr(pos, end - pos));
    pos = end + kCrLf.size();
  }
}

void TMMCDDB::DoState(const std::wstring& Msg) {
  if (OnState) OnState(this, Msg);
}

// ---- the disc -----------------------------------------------------------------------------

void TMMCDDB::Clear() {
  TrackTitles.clear();
  Matches.clear();
  ExtTrackData.clear();
  DTitle.clear();
  DiscTitle.clear();
  Artist.clear();
  Category.clear();
}

// When OnError handles a failure, DoError returns and the key is still computed from whatever the
// TOC read gave. tocFailed_ is what tells LookupDisc not to use that key.
uint32_t TMMCDDB::ComputeDiscId() {
  if (!CDReader) throw EMMCDDBError(L"Not connected to CDReader");
  tocFailed_ = false;
  std::vector<cddb::TocTrack> toc;
  if (!CDReader->DeviceReady()) {
    tocFailed_ = true;
    DoError(L"    Device is not ready");
  }
  if (!CDReader->ReadTOC(toc)) {
    tocFailed_ = true;
    DoError(L"    Unable to read CD directory");
  }
  key_ = cddb::ComputeDiscKey(toc);
  HasAudio = key_.hasAudio;
  TrackCount = key_.trackCount;
  DiscId = cddb::DiscIdHex(key_.id);
  return key_.id;
}

// ---- waiting for replies ------------------------------------------------------------------

TMMCDDB::WaitEnd TMMCDDB::Wait(bool stopWhenTerminating) {
  // Every wait starts afresh: nothing of an earlier, broken-off reply is
  // carried into this one.
  Reply.clear();
  assembler_.Reset();
  Waiting = true;
  TimedOut = false;
  failed_ = false;
  timer_->SetEnabled(false);
  // Turning the timer off and on again restarts its interval, so the time-out counts from the
  // start of this wait.
  timer_->SetEnabled(true);
  // The socket and timer handlers run inside HandleMessage and only set flags; this loop is where
  // they take effect.
  while (Waiting && !TimedOut && !Aborted && !failed_) {
    if (stopWhenTerminating && Application->Terminated()) break;
    Application->HandleMessage();
  }
  timer_->SetEnabled(false);
  // A reply counts only if ReadSocket cleared Waiting and nothing failed. Otherwise the outcome is
  // checked in the order abort, time-out, failure.
  const bool gotReply = !Waiting && !failed_;
  Waiting = false;
  if (gotReply) return WaitEnd::Reply;
  if (Aborted) return WaitEnd::Aborted;
  if (TimedOut) return WaitEnd::TimedOut;
  return WaitEnd::Failed;
}

void TMMCDDB::ReadSocket(TObject*) {
  const std::string text = socket_->ReceiveText();
  if (!Waiting || text.empty()) return;  // nothing is asked for: dropped
  switch (assembler_.Add(text)) {
    case cddb::ReplyAssembler::State::Waiting:
      break;
    case cddb::ReplyAssembler::State::Complete:
      Reply = assembler_.reply();
      DoReceiveData(Reply);
      Waiting = false;
      break;
    // An oversized reply ends the wait as a failure, which SendCommand reports as -1.
    case cddb::ReplyAssembler::State::TooLong:
      failed_ = true;
      socket_->Close();
      break;
  }
}

void TMMCDDB::SocketError(TObject*, TErrorEvent, int& ErrorCode) {
  // No box of the socket's own: a failed connection ends by time-out.
  ErrorCode = 0;
}

void TMMCDDB::SocketDisconnect(TObject*) {
  // The server hung up before its reply was complete.
  if (Waiting) failed_ = true;
}

void TMMCDDB::TimerTimeOut(TObject*) {
  timer_->SetEnabled(false);
  socket_->Close();
  TimedOut = true;
}

// The server's greeting is awaited as an ordinary reply. Wait(false) keeps waiting even while the
// application terminates.
bool TMMCDDB::Connect() {
  if (socket_->Active()) {
    DoSendData("Socket was already open");
    return true;
  }
  DoState(L"ﾎｽﾄを検索中...");
  if (Server.empty()) Server = DefaultServer;
  if (Port == 0) Port = DefaultPort;
  socket_->Host = Wide(Server);
  socket_->Port = Port;
  socket_->Open();
  DoSendData("Connecting to: " + Server + " Port: " + std::to_string(Port) + kCrLf);
  const WaitEnd end = Wait(false);
  if (end == WaitEnd::Aborted) socket_->Close();
  // A time-out has already closed the socket in TimerTimeOut, so only an abort needs its own Close
  // here.
  if (end != WaitEnd::Reply) return false;
  // A server that greets with anything but 2xx does not serve us.
  if (Reply.empty() || Reply[0] != '2') {
    socket_->Close();
    return false;
  }
  return true;
}

int TMMCDDB::SendCommand(const std::string& Text) {
  // The result of Connect is not used; whether the socket is connected afterwards decides whether
  // anything is sent.
  if (!socket_->Connected()) Connect();
  if (Text.empty() || !socket_->Connected()) return 0;
  DoSendData(Text);
  socket_->SendText(Text);
  // Wait(true) also stops when the application terminates. That ends as Failed and so returns -1.
  switch (Wait(true)) {
    case WaitEnd::Reply:
      return 1;
    case WaitEnd::Aborted:
      socket_->Close();
      return -2;
    default:
      socket_->Close();
      return -1;
  }
}

bool TMMCDDB::Hello() {
  if (email_.empty()) throw EMMCDDBError(L"Need an email address");
  const size_t at = email_.find('@');
  if (at == std::string::npos) throw EMMCDDBError(L"Invalid email address");
  // With no host name set, the part of the address after the '@' is used.
  if (hostName_.empty()) hostName_ = email_.substr(at + 1);
  DoState(L"ﾛｸﾞｲﾝ中...");
  const int r = SendCommand("cddb hello " + email_ + " " + hostName_ + " " + appName_ + " " + revision_ + kCrLf);
  return r == 1 && cddb::ReplyCode(Reply) / 100 == 2;
}

std::string TMMCDDB::ReplyOrFailure(int sent) const {
  // These pseudo-codes are the ones that ParseEntry and the reply-code switch in LookupDisc
  // recognise.
  if (sent == -1) return "600 Timeout";
  if (sent == -2) return "700 Abort";
  return Reply;
}

std::string TMMCDDB::Query() {
  DoState(L"ﾃﾞｰﾀﾍﾞｰｽに問い合わせ中...");
  return ReplyOrFailure(SendCommand(cddb::QueryCommand(key_) + kCrLf));
}

std::string TMMCDDB::ReadEntry() {
  DoState(L"ﾃﾞｰﾀを取り戻し中...");
  return ReplyOrFailure(SendCommand("cddb read " + QueryCategory + " " + QueryDiscId + kCrLf));
}

void TMMCDDB::Quit() {
  if (!socket_->Connected()) return;
  DoState(L"切断中...");
  // The reply to quit is not looked at; it is discarded next.
  SendCommand("quit" + kCrLf);
  Reply.clear();
  socket_->Close();
}

void TMMCDDB::ParseEntry(const std::string& entry, std::wstring& Text) {
  // A failed read arrives here as its pseudo-code, and the matching text is given without any
  // parsing.
  if (entry.compare(0, 3, "600") == 0) {
    Text = L"600 Timeout";
    return;
  }
  if (entry.compare(0, 3, "700") == 0) {
    Text = L"700 Abort";
    return;
  }
  cddb::Entry e;
  if (!cddb::ParseEntry(entry, e)) {
    // The server had no entry to give: its own line is the outcome.
    Text = Wide(cddb::FirstLine(entry));
    return;
  }
  Category = e.Category;
  DiscRevision = e.DiscRevision;
  DTitle = e.DTitle;
  Artist = e.Artist;
  DiscTitle = e.DiscTitle;
  TrackTitles = e.TrackTitles;
  ExtTrackData = e.ExtTrackData;
  Text = Wide(cddb::OutcomeText(e));
}

// ---- the lookup ---------------------------------------------------------------------------

void TMMCDDB::LookupDisc(std::wstring& Text) {
  // QueriedId stays 0 until a TOC is read, so WriteCDDBCacheFile refuses to write after a lookup
  // that stopped early.
  Text.clear();
  Aborted = false;
  QueriedId = 0;
  Clear();
  const uint32_t id = ComputeDiscId();
  // Without a table of contents there is nothing to ask for.
  if (tocFailed_ || key_.trackCount == 0) return;
  QueriedId = id;

  if (!Connect()) {
    if (!Aborted) DoError(L"000 接続に失敗です。");
    return;
  }
  // Its destructor quits on every way out after a successful connect, including an exception
  // thrown by DoError.
  struct QuitAtEnd {
    TMMCDDB* client;
    ~QuitAtEnd() {
      try {
        client->Quit();
      } catch (...) {
        // The lookup's own outcome stands; a failing quit adds nothing.
      }
    }
  } quitAtEnd{this};

  if (!Hello()) {
    if (Aborted) {
      Text = L"700 User abort";
    } else {
      Text = L"431 接続に失敗しました。接続を中止します。";
      DoError(Text);
    }
    return;
  }

  const std::string reply = Query();
  // Under the CDDB protocol, 200 is an exact match and 211 a list of inexact matches, whose choice
  // is then read.
  switch (cddb::ReplyCode(reply)) {
    case 200: {
      cddb::ParseExactMatch(reply, QueryCategory, QueryDiscId, QueryTitle);
      ParseEntry(ReadEntry(), Text);
      break;
    }
    case 202:
      Text = L"202 不適切です。";
      DoError(Text);
      break;
    case 211: {
      Matches = cddb::ParseMatches(reply);
      if (Matches.empty()) {
        Text = L"202 No exact match";
        break;
      }
      int match = 0;
      // With UseFirstMatch set or no handler, the first match is taken. A handler starts from -1,
      // so leaving the value unchanged cancels the read.
      if (!UseFirstMatch && OnSelectMatch) {
        match = -1;
        OnSelectMatch(this, Matches, match);
      }
      // A cancelled or out-of-range choice ends the lookup with Text empty.
      if (match < 0 || match >= static_cast<int>(Matches.size())) break;
      QueryDiscId = Matches[match].DiscId;
      QueryCategory = Matches[match].Category;
      QueryTitle = Matches[match].FullTitle;
      ParseEntry(ReadEntry(), Text);
      Matches.clear();
      break;
    }
    case 403:
      Text = L"403 ﾃﾞｰﾀﾍﾞｰｽの入力が不正です。";
      DoError(Text);
      break;
    case 409:
      Text = L"409 接続ｴﾗｰ";
      DoError(Text);
      break;
    case 600:
      // A time-out gets an error but no Text of its own.
      DoError(L"    ﾀｲﾑｱｳﾄ");
      break;
    default:  // 700 (abort) and codes the lookup does not know
      break;
  }
}
