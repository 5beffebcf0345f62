// TMMCDDB: looks up the titles of the audio CD in a drive on a disc-database
// server, over the CDDB text protocol through a non-blocking client socket.
// Each command pumps the application's messages until its reply is complete,
// the time-out fires or the user aborts, so a lookup is one synchronous call.
// The protocol's bytes (titles included) stay in the ANSI code page; the
// client's own messages are wide text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cd/CddbCore.h"
#include "mmtools/mmcdread.h"
#include "vcl/classes.h"
#include "vcl/extctrls.h"
#include "vcl/scktcomp.h"

class EMMCDDBError : public Exception {
  using Exception::Exception;
};

// What the client needs of a CD drive: whether a disc is ready, and its
// table of contents.
class TCDDBDisc {
 public:
  virtual ~TCDDBDisc() = default;
  virtual bool DeviceReady() = 0;
  // False when the table of contents could not be read; `toc` then holds
  // what could be read.
  virtual bool ReadTOC(std::vector<dovrel::cddb::TocTrack>& toc) = 0;
};

// The player's CD reader as the client's drive: the reader reads the table
// of contents anew for each question, as the disc may have changed.
class TCDReaderDisc : public TCDDBDisc {
 public:
  explicit TCDReaderDisc(TMMCDReader* reader) : reader_(reader) {}
  bool DeviceReady() override { return reader_->DeviceReady(); }
  bool ReadTOC(std::vector<dovrel::cddb::TocTrack>& toc) override {
    const bool read = reader_->ReadTOC();
    toc = dovrel::cddb::TocOf(*reader_->TrackList());
    return read;
  }

 private:
  TMMCDReader* reader_;
};

using TMMCDDBMatches = std::vector<dovrel::cddb::Match>;

using TMMCDDBErrorEvent = std::function<void(TObject* Sender, const std::wstring& Msg, bool& Handled)>;
using TMMCDDBSendData = std::function<void(TObject* Sender, const std::string& Msg)>;
using TMMCDDBReceivedData = std::function<void(TObject* Sender, const std::string& Msg)>;
using TMMCDDBSelectMatch = std::function<void(TObject* Sender, const TMMCDDBMatches& Matches, int& Match)>;
using TMMCDDBState = std::function<void(TObject* Sender, const std::wstring& Msg)>;

class TMMCDDB : public TComponent {
 public:
  // Used when Server is empty and Port is 0 at connect time.
  static const char* const DefaultServer;
  static constexpr int DefaultPort = 8880;

  explicit TMMCDDB(TComponent* owner);
  ~TMMCDDB() override;

  // ---- settings
  std::string Server = DefaultServer;
  int Port = DefaultPort;
  int ConnectTimeOut() const { return connectTimeOut_; }
  void SetConnectTimeOut(int ms);  // clamped to 5000..65535
  const std::string& Email() const { return email_; }
  void SetEmail(const std::string& v);
  const std::string& HostName() const { return hostName_; }
  void SetHostName(const std::string& v);
  const std::string& AppName() const { return appName_; }
  void SetAppName(const std::string& v);
  const std::string& Revision() const { return revision_; }
  void SetRevision(const std::string& v);
  bool UseFirstMatch = false;
  // The drive whose disc is looked up; not owned.
  TCDDBDisc* CDReader = nullptr;

  TMMCDDBErrorEvent OnError;
  TMMCDDBSendData OnSendData;
  TMMCDDBReceivedData OnReceiveData;
  TMMCDDBSelectMatch OnSelectMatch;
  TMMCDDBState OnState;

  // ---- results of the last lookup (or of a cache file, see the main window)
  std::string DiscId;  // 8 hexadecimal digits
  int TrackCount = 0;
  bool HasAudio = false;
  std::string DTitle, DiscTitle, Artist, Category;
  int DiscRevision = 0;
  std::vector<std::string> TrackTitles;
  std::vector<std::string> ExtTrackData;
  TMMCDDBMatches Matches;
  // Set from outside (the progress dialog) to end the current wait.
  bool Aborted = false;
  // The id the last lookup queried: its titles belong to this disc.
  uint32_t QueriedId = 0;

  // Connect, hello, query, read of the exact or chosen match, quit. Text is
  // the outcome: DTITLE, the number of titles and one title a line; or a
  // code with its text; or empty.
  void LookupDisc(std::wstring& Text);
  // The id of the disc in CDReader; also sets DiscId, TrackCount, HasAudio.
  uint32_t ComputeDiscId();
  void Clear();

 protected:
  void DoError(const std::wstring& Msg);
  void DoSendData(const std::string& Msg);
  void DoReceiveData(const std::string& Text);
  void DoState(const std::wstring& Msg);

 private:
  enum class WaitEnd { Reply, TimedOut, Aborted, Failed };

  bool Connect();
  // 1 when a reply came; 0 when nothing was sent; -1 after a time-out, a
  // lost connection or an oversized reply; -2 after an abort.
  int SendCommand(const std::string& Text);
  bool Hello();
  // The reply, or "600 Timeout" / "700 Abort" for what SendCommand gave.
  std::string ReplyOrFailure(int sent) const;
  std::string Query();
  std::string ReadEntry();
  void Quit();
  void ParseEntry(const std::string& entry, std::wstring& Text);
  WaitEnd Wait(bool stopWhenTerminating);

  void ReadSocket(TObject* Sender);
  void SocketError(TObject* Sender, TErrorEvent ErrorEvent, int& ErrorCode);
  void SocketDisconnect(TObject* Sender);
  void TimerTimeOut(TObject* Sender);

  TClientSocket* socket_;
  TTimer* timer_;
  int connectTimeOut_ = 30000;
  std::string email_, hostName_, appName_, revision_ = "1.0";

  // The wait in progress.
  std::string Reply;
  dovrel::cddb::ReplyAssembler assembler_;
  bool Waiting = false;
  bool TimedOut = false;
  bool failed_ = false;  // the connection was lost or the reply grew too long
  bool tocFailed_ = false;
  dovrel::cddb::DiscKey key_;
  std::string QueryCategory, QueryDiscId, QueryTitle;
};
