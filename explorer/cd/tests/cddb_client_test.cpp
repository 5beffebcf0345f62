// The disc-database client through its real socket against our peer on
// 127.0.0.1, one way of behaving per port: exact, inexact and missing
// matches, broken entries, refusals, replies in pieces or late, silence,
// endless replies, aborts; then the progress dialog and the chooser.
#include <gtest/gtest.h>
#include <windows.h>


#include "cd/CddbClient.h"
#include "cd/CddbProgressDialog.h"
#include "cd/CddbSelectDialog.h"
#include "CddbPeer.h"
#include "vcl/forms.h"

namespace {

using dovrel::cddb::TocTrack;

using cddbpeer::Tracks;

const std::vector<TocTrack> kExact = {{150, 22350, true}, {22500, 13500, true}};
const std::vector<TocTrack> kInexact = Tracks({9000, 9000, 9000});
const std::vector<TocTrack> kNoMatch = Tracks({45000});
const std::vector<TocTrack> kCorruptDb = Tracks({49500});
const std::vector<TocTrack> kBrokenEntry = Tracks({54000});
const std::vector<TocTrack> kJapanese = Tracks({58500});

std::string Cp932(const wchar_t* text) { return WideToAnsi(text, 932); }

class CddbClient : public ::testing::Test {
 protected:
  void SetUp() override {
    ports_ = cddbpeer::Ports();
    ASSERT_FALSE(ports_.empty()) << "the peer's ports file is missing";
    client_ = new TMMCDDB(nullptr);
    client_->CDReader = &disc_;
    client_->Server = "127.0.0.1";
    client_->SetEmail("tester@brindle.invalid");
    client_->SetAppName("Sarvic");
    client_->SetRevision("4.0");
    client_->SetConnectTimeOut(5000);
    client_->OnError = [this](TObject*, const std::wstring& msg, bool& handled) {
      errors_.push_back(msg);
      handled = true;
    };
    client_->OnState = [this](TObject*, const std::wstring& msg) { states_.push_back(msg); };
    client_->OnSendData = [this](TObject*, const std::string& msg) { sent_.push_back(msg); };
  }
  void TearDown() override { Free(client_); }

  std::wstring Lookup(const char* mode, const std::vector<TocTrack>& toc) {
    disc_.toc = toc;
    client_->Port = ports_.at(mode);
    errors_.clear();
    states_.clear();
    sent_.clear();
    std::wstring text;
    client_->LookupDisc(text);
    return text;
  }
  bool Sent(const std::string& prefix) const {
    for (const auto& s : sent_) {
      if (s.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }

  std::map<std::string, int> ports_;
  cddbpeer::Disc disc_;
  TMMCDDB* client_ = nullptr;
  std::vector<std::wstring> errors_, states_;
  std::vector<std::string> sent_;
};

TEST_F(CddbClient, ExactMatchWholeInPiecesAndLate) {
  for (const char* mode : {"normal", "split", "slow"}) {
    SCOPED_TRACE(mode);
    const std::wstring text = Lookup(mode, kExact);
    EXPECT_EQ(text, L"Artist A / Album B\r\n2\r\nSong One\r\nSong Two, continued");
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(client_->DiscId, "0501DE02");
    EXPECT_EQ(client_->QueriedId, 0x0501DE02u);
    EXPECT_EQ(client_->DTitle, "Artist A / Album B");
    EXPECT_EQ(client_->Artist, "Artist A");
    EXPECT_EQ(client_->DiscTitle, "Album B");
    EXPECT_EQ(client_->Category, "rock");
    EXPECT_EQ(client_->DiscRevision, 3);
    EXPECT_EQ(client_->TrackTitles, (std::vector<std::string>{"Song One", "Song Two, continued"}));
    EXPECT_EQ(states_, (std::vector<std::wstring>{L"ﾎｽﾄを検索中...", L"ﾛｸﾞｲﾝ中...", L"ﾃﾞｰﾀﾍﾞｰｽに問い合わせ中...",
                                                  L"ﾃﾞｰﾀを取り戻し中...", L"切断中..."}));
    EXPECT_TRUE(Sent("cddb hello tester@brindle.invalid brindle.invalid Sarvic 4.0"));
    EXPECT_TRUE(Sent("cddb query 0501DE02 2 150 22500 478"));
    EXPECT_TRUE(Sent("cddb read rock 0501de02"));
    EXPECT_TRUE(Sent("quit"));
  }
}

TEST_F(CddbClient, InexactMatchesChosenCancelledOrFirst) {
  std::vector<std::string> offered;
  int choice = 1;
  client_->OnSelectMatch = [&](TObject*, const TMMCDDBMatches& matches, int& match) {
    offered.clear();
    for (const auto& m : matches) offered.push_back(m.Category + "|" + m.DiscId + "|" + m.Artist + "|" + m.Title);
    EXPECT_EQ(match, -1);
    match = choice;
  };
  // Split in pieces, the list is still collected up to its "." line.
  EXPECT_EQ(Lookup("split", kInexact), L"Inexact Two - Second Album\r\n3\r\nJ1\r\nJ2\r\nJ3");
  EXPECT_EQ(offered, (std::vector<std::string>{"rock|0f016801|Inexact One|First Album",
                                                "jazz|0f016802|Inexact Two|Second Album",
                                                "misc|0f016804|Inexact Three|Third Album"}));
  EXPECT_EQ(client_->Category, "jazz");
  EXPECT_TRUE(client_->Matches.empty());
  EXPECT_TRUE(Sent("cddb read jazz 0f016802"));

  choice = -1;  // the chooser cancelled
  EXPECT_EQ(Lookup("normal", kInexact), L"");
  EXPECT_FALSE(Sent("cddb read"));
  EXPECT_TRUE(Sent("quit"));
  EXPECT_TRUE(client_->TrackTitles.empty());
  EXPECT_TRUE(errors_.empty());

  choice = 7;  // beyond the list: nothing is read
  EXPECT_EQ(Lookup("normal", kInexact), L"");
  EXPECT_FALSE(Sent("cddb read"));

  client_->UseFirstMatch = true;
  offered.clear();
  EXPECT_EQ(Lookup("normal", kInexact), L"Inexact One / First Album\r\n3\r\nI1\r\nI2\r\nI3");
  EXPECT_TRUE(offered.empty());
}

TEST_F(CddbClient, ServerAnswersThatEndALookup) {
  const struct {
    const char* what;
    const char* mode;
    const std::vector<TocTrack>* toc;
    const wchar_t* text;
    const wchar_t* error;
  } cases[] = {
      {"no match", "normal", &kNoMatch, L"202 不適切です。", L"202 不適切です。"},
      {"corrupt database", "normal", &kCorruptDb, L"403 ﾃﾞｰﾀﾍﾞｰｽの入力が不正です。",
       L"403 ﾃﾞｰﾀﾍﾞｰｽの入力が不正です。"},
      {"greeting refused", "refuse", &kExact, L"", L"000 接続に失敗です。"},
      {"hello refused", "hello-refused", &kExact, L"431 接続に失敗しました。接続を中止します。",
       L"431 接続に失敗しました。接続を中止します。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DWORD started = GetTickCount();
    EXPECT_EQ(Lookup(c.mode, *c.toc), c.text);
    EXPECT_EQ(errors_, (std::vector<std::wstring>{c.error}));
    EXPECT_TRUE(client_->TrackTitles.empty());
    EXPECT_LT(GetTickCount() - started, 4000u) << "ended by time-out, not by the answer";
  }
}

TEST_F(CddbClient, BrokenAndJapaneseEntries) {
  // Keys out of order, a bare CR inside a title, junk bytes, no revision.
  EXPECT_EQ(Lookup("normal", kBrokenEntry), L"Broken / Entry TTITLE1=not a key\r\n1\r\nCr\rInside");
  EXPECT_EQ(client_->Artist, "Broken");
  EXPECT_EQ(client_->DiscTitle, "Entry TTITLE1=not a key");
  EXPECT_EQ(client_->DiscRevision, 0);
  EXPECT_TRUE(errors_.empty());

  // Titles in code page 932 with trail bytes 0x5C, byte for byte.
  const std::string song = Cp932(L"ソング"), album = Cp932(L"表示の歌");
  ASSERT_EQ(song, "\x83\x5c\x83\x93\x83\x4f");
  Lookup("normal", kJapanese);
  EXPECT_EQ(client_->Category, "soundtrack");
  EXPECT_EQ(client_->Artist, song);
  EXPECT_EQ(client_->DiscTitle, album);
  EXPECT_EQ(client_->TrackTitles, (std::vector<std::string>{song, "\\" + album + "\\"}));
}

TEST_F(CddbClient, SilenceEndsByTimeOutAndLaterLookupsStillWork) {
  // No greeting at all.
  DWORD started = GetTickCount();
  EXPECT_EQ(Lookup("silent", kExact), L"");
  EXPECT_EQ(errors_, (std::vector<std::wstring>{L"000 接続に失敗です。"}));
  EXPECT_GE(GetTickCount() - started, 4500u);

  // The read never answered: the lookup times out, and the next one on a
  // server that answers is not confused by the half-awaited list.
  EXPECT_EQ(Lookup("silent-read", kExact), L"600 Timeout");
  EXPECT_TRUE(client_->TrackTitles.empty());
  EXPECT_EQ(Lookup("normal", kExact), L"Artist A / Album B\r\n2\r\nSong One\r\nSong Two, continued");

  // An entry that never ends is cut off, and the next lookup works.
  started = GetTickCount();
  EXPECT_EQ(Lookup("endless", kExact), L"600 Timeout");
  EXPECT_LT(GetTickCount() - started, 4500u) << "cut by size, not by the time-out";
  EXPECT_EQ(Lookup("split", kExact), L"Artist A / Album B\r\n2\r\nSong One\r\nSong Two, continued");

  // Nobody listening: the failed connection ends by time-out, without a box
  // of the socket's own.
  const int closedPort = ports_.at("normal");
  ports_["closed"] = 1;  // a privileged port nobody listens on here
  EXPECT_EQ(Lookup("closed", kExact), L"");
  EXPECT_EQ(errors_, (std::vector<std::wstring>{L"000 接続に失敗です。"}));
  ports_["normal"] = closedPort;
}

TEST_F(CddbClient, AbortWhileConnectingIsQuiet) {
  TTimer abort(nullptr);
  abort.SetInterval(300);
  abort.OnTimer = [&](TObject*) {
    abort.SetEnabled(false);
    client_->Aborted = true;
  };
  abort.SetEnabled(true);
  const DWORD started = GetTickCount();
  EXPECT_EQ(Lookup("silent", kExact), L"");
  EXPECT_TRUE(errors_.empty());
  EXPECT_LT(GetTickCount() - started, 3000u);
}

TEST_F(CddbClient, UnreadableDiscsAndBadSettings) {
  disc_.tocOk = false;
  EXPECT_EQ(Lookup("normal", kExact), L"");
  EXPECT_EQ(errors_, (std::vector<std::wstring>{L"    Unable to read CD directory"}));
  EXPECT_TRUE(sent_.empty()) << "a lookup without a table of contents asks nothing";
  disc_.tocOk = true;
  disc_.ready = false;
  EXPECT_EQ(Lookup("normal", kExact), L"");
  EXPECT_EQ(errors_, (std::vector<std::wstring>{L"    Device is not ready"}));
  EXPECT_TRUE(sent_.empty());
  disc_.ready = true;
  EXPECT_EQ(Lookup("normal", {}), L"");
  EXPECT_TRUE(sent_.empty());

  client_->CDReader = nullptr;
  EXPECT_THROW(client_->ComputeDiscId(), EMMCDDBError);
  client_->CDReader = &disc_;

  errors_.clear();
  client_->SetEmail("with blank@x");
  client_->SetEmail("nobody");
  client_->SetHostName("a b");
  client_->SetAppName("a b");
  client_->SetRevision("1 0");
  EXPECT_EQ(errors_, (std::vector<std::wstring>{L"    No spaces allowed in Email", L"    Invalid Email address",
                                                L"    No spaces allowed in HostName",
                                                L"    No spaces allowed in AppName",
                                                L"    No spaces allowed in Revision"}));
  EXPECT_EQ(client_->Email(), "nobody");
  client_->SetAppName("Sarvic");
  client_->SetRevision("4.0");
  client_->SetConnectTimeOut(10);
  EXPECT_EQ(client_->ConnectTimeOut(), 5000);
  client_->SetConnectTimeOut(100000);
  EXPECT_EQ(client_->ConnectTimeOut(), 65535);
  client_->SetConnectTimeOut(5000);

  // Hello refuses to go without a usable address; the connection is closed.
  client_->SetHostName("");
  try {
    Lookup("normal", kExact);
    ADD_FAILURE() << "no exception";
  } catch (const EMMCDDBError& e) {
    EXPECT_EQ(e.Message(), L"Invalid email address");
  }
  EXPECT_TRUE(Sent("quit"));
  client_->SetEmail("");
  try {
    Lookup("normal", kExact);
    ADD_FAILURE() << "no exception";
  } catch (const EMMCDDBError& e) {
    EXPECT_EQ(e.Message(), L"Need an email address");
  }
  // Unhandled, an error reaches the caller as the client's exception.
  client_->SetEmail("tester@brindle.invalid");
  client_->OnError = nullptr;
  EXPECT_THROW(Lookup("normal", kNoMatch), EMMCDDBError);
}

}  // namespace
