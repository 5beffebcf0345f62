// The rules of sending: folder limits, types, the overwrite question with its
// credit, free space, sizes beyond 32 bits, and how a batch goes on or stops.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "device/SendRules.h"

namespace dovrel {
namespace {

struct Box {
  std::wstring kind, text;
};

struct FakeView : SendView {
  int folder = 0;
  std::vector<std::pair<std::wstring, uint64_t>> rows;
  std::map<std::wstring, bool> voice;  // path -> probe answer
  uint64_t free = 100000000;
  bool answerYes = true;
  bool transferWorks = true;
  std::vector<Box> boxes;
  std::vector<std::pair<std::wstring, std::wstring>> transfers;  // path, device name
  int fronts = 0;

  int Folder() override { return folder; }
  int RowCount() override { return static_cast<int>(rows.size()); }
  std::wstring RowName(int r) override { return rows.at(r).first; }
  uint64_t RowBytes(int r) override { return rows.at(r).second; }
  bool IsVoiceFile(const std::wstring& p) override { return voice.count(p) && voice[p]; }
  uint64_t DeviceFree() override { return free; }
  void ForceFront() override { ++fronts; }
  void Information(const std::wstring& t) override { boxes.push_back({L"info", t}); }
  void Warning(const std::wstring& t) override { boxes.push_back({L"warning", t}); }
  bool AskOverwrite(const std::wstring& t) override {
    boxes.push_back({L"ask", t});
    return answerYes;
  }
  bool Transfer(const std::wstring& p, const std::wstring& n) override {
    transfers.push_back({p, n});
    return transferWorks;
  }
  // The player's folder as a fresh listing shows it, when it differs from
  // what the list showed last (`rows`).
  bool playerListed = false;
  std::vector<std::pair<std::wstring, uint64_t>> player;
  bool playerUnreadable = false;
  int rereads = 0;
  uint32_t cluster = 0;
  uint32_t DeviceClusterSize() override { return cluster; }
  bool ReadRowsAgain() override {
    ++rereads;
    if (playerUnreadable) {
      rows.clear();
      return false;
    }
    if (playerListed) rows = player;
    return true;
  }
  void AppendRow(const std::wstring& n, uint64_t b) override { rows.push_back({n, b}); }
  void ReplaceRow(int r, const std::wstring& n, uint64_t b) override { rows.at(r) = {n, b}; }
};

const std::wstring kCannot = L"に送信できませんでした。\r";

TEST(SendRules, FolderByExtensionByProbe) {
  const struct {
    int folder;
    const wchar_t* path;
    bool voice;
    int code;
    const wchar_t* box;  // "" for none
  } cases[] = {
      {0, L"C:\\v\\memo.dvf", true, kSent, L""},
      {3, L"C:\\v\\memo.DVF", true, kSent, L""},
      {0, L"C:\\v\\memo.dvf", false, kSkipped, L"'memo.dvf'に送信できませんでした。\r(dvf対応のファイルだけダウンロードできます。)"},
      {1, L"C:\\v\\talk.wav", true, kSkipped, L"'talk.wav'に送信できませんでした。\r(dvf対応のファイルだけダウンロードできます。)"},
      {4, L"C:\\m\\song.mp3", false, kSent, L""},
      {4, L"C:\\m\\song.Wma", false, kSent, L""},
      {4, L"C:\\m\\song.mp2", false, kSkipped, L"'song.mp2'に送信できませんでした。\r(MP3,WMA対応のファイルだけダウンロードできます。)"},
      {4, L"C:\\m.mp3\\noext", false, kSkipped, L"'noext'に送信できませんでした。\r(MP3,WMA対応のファイルだけダウンロードできます。)"},
      {5, L"C:\\d\\notes.txt", false, kSent, L""},
      {5, L"C:\\d\\song.MP3", false, kSkipped, L"'song.MP3'に送信できませんでした。\r(Can not download MP3, WMA, DVF file.)"},
      {5, L"C:\\d\\memo.dvf", true, kSkipped, L"'memo.dvf'に送信できませんでした。\r(Can not download MP3, WMA, DVF file.)"},
      // Not a voice file and a ".dvf": no folder takes it.
      {5, L"C:\\d\\broken.dvf", false, kSkipped, L"'broken.dvf'に送信できませんでした。\r(Can not download MP3, WMA, DVF file.)"},
  };
  for (const auto& c : cases) {
    FakeView v;
    v.folder = c.folder;
    v.voice[c.path] = c.voice;
    Sender s(v);
    EXPECT_EQ(s.AddItem(c.path, 1000), c.code) << c.folder << " " << c.path;
    if (*c.box) {
      ASSERT_EQ(v.boxes.size(), 1u) << c.path;
      EXPECT_EQ(v.boxes[0].kind, L"info");
      EXPECT_EQ(v.boxes[0].text, c.box);
      EXPECT_TRUE(v.transfers.empty());
      EXPECT_EQ(v.fronts, 1);
    } else {
      EXPECT_TRUE(v.boxes.empty()) << c.path;
      ASSERT_EQ(v.transfers.size(), 1u);
      ASSERT_EQ(v.rows.size(), 1u);
      EXPECT_EQ(v.rows[0].second, 1000u);
    }
  }
}

TEST(SendRules, RowLimitsStopTheBatch) {
  for (int folder : {0, 3, 4, 5}) {
    const int limit = folder == 4 ? 512 : 99;
    FakeView v;
    v.folder = folder;
    for (int i = 0; i < limit - 1; ++i) v.rows.push_back({L"f" + std::to_wstring(i), 10});
    const wchar_t* name = folder == 4 ? L"C:\\x\\a.mp3" : folder == 5 ? L"C:\\x\\a.txt" : L"C:\\x\\a.dvf";
    const wchar_t* name2 = folder == 4 ? L"C:\\x\\b.mp3" : folder == 5 ? L"C:\\x\\b.txt" : L"C:\\x\\b.dvf";
    v.voice[name] = v.voice[name2] = true;
    Sender s(v);
    // The last free place is taken, the next file stops the batch with the box.
    const SendBatch b = s.SendAll({name, name2, name}, [](const std::wstring&) { return int64_t{10}; });
    EXPECT_EQ(b.transferCount, 1) << folder;
    EXPECT_EQ(b.lastResult, kFolderFull);
    ASSERT_EQ(v.boxes.size(), 1u);
    EXPECT_EQ(v.boxes[0].kind, L"warning");
    EXPECT_EQ(v.boxes[0].text, folder == 4 ? L"ﾌｧｲﾙ数が限度を超えているので、移動することできません（512ﾌｧｲﾙ)"
                                           : L"ﾌｧｲﾙ数が限度を超えているので、移動することできません（99ﾌｧｲﾙ)");
    EXPECT_EQ(static_cast<int>(v.rows.size()), limit);
  }
}

TEST(SendRules, OverwriteCreditAndTheRawDeviceName) {
  const struct {
    uint64_t oldBytes, newBytes, free;
    int code;
  } cases[] = {
      {3000000, 3500000, 500000, kSent},   // needs exactly the difference
      {3000000, 3500000, 499999, kNoRoom},
      {3000000, 2000000, 0, kSent},        // smaller: needs nothing
  };
  for (const auto& c : cases) {
    FakeView v;
    v.folder = 4;
    v.rows = {{L"other.mp3", 5}, {L"SONG.MP3", c.oldBytes}};
    v.free = c.free;
    Sender s(v);
    EXPECT_EQ(s.AddItem(L"C:\\m\\song.mp3", static_cast<int64_t>(c.newBytes)), c.code) << c.free;
    ASSERT_GE(v.boxes.size(), 1u);
    EXPECT_EQ(v.boxes[0].kind, L"ask");
    EXPECT_EQ(v.boxes[0].text, L"ﾌﾗｯｼｭﾒﾓﾘには、すでに'song.mp3'ﾌｧｲﾙが存在します。\r上書きしますか？");
    if (c.code == kSent) {
      // The player is told its own spelling of the name, so that the old file goes.
      ASSERT_EQ(v.transfers.size(), 1u);
      EXPECT_EQ(v.transfers[0].second, L"SONG.MP3");
      ASSERT_EQ(v.rows.size(), 2u);  // replaced, not appended
      EXPECT_EQ(v.rows[1].first, L"song.mp3");
      EXPECT_EQ(v.rows[1].second, c.newBytes);
    } else {
      EXPECT_EQ(v.boxes.back().text, L"ﾌﾗｯｼｭﾒﾓﾘの空き容量が足りません。");
      EXPECT_TRUE(v.transfers.empty());
    }
  }
}

// The rows may be older than the player: every file is decided on a fresh
// listing. A file of the same name put on the player since is asked about,
// never overwritten silently; the fresh listing's count is the folder's
// limit, so a folder emptied by other means takes files again; and a player
// that cannot be read gets nothing.
TEST(SendRules, EachFileIsDecidedOnAFreshListing) {
  FakeView v;
  v.folder = 4;
  v.rows = {{L"old.mp3", 5}};
  v.playerListed = true;
  v.player = {{L"old.mp3", 5}, {L"Hand.MP3", 5000}};
  v.answerYes = false;
  Sender s(v);
  EXPECT_EQ(s.AddItem(L"C:\\m\\hand.mp3", 7000), kSkipped);
  ASSERT_EQ(v.boxes.size(), 1u);
  EXPECT_EQ(v.boxes[0].text, L"ﾌﾗｯｼｭﾒﾓﾘには、すでに'hand.mp3'ﾌｧｲﾙが存在します。\r上書きしますか？");
  EXPECT_TRUE(v.transfers.empty());
  v.answerYes = true;
  EXPECT_EQ(s.AddItem(L"C:\\m\\hand.mp3", 7000), kSent);
  ASSERT_EQ(v.transfers.size(), 1u);
  EXPECT_EQ(v.transfers[0].second, L"Hand.MP3");  // the player's own spelling
  EXPECT_EQ(v.rows.size(), 2u);
  EXPECT_EQ(v.rereads, 2);

  // The list shows 99 files, the player holds 98 now: the file goes.
  FakeView emptied;
  emptied.folder = 0;
  emptied.playerListed = true;
  for (int i = 0; i < 99; ++i) emptied.rows.push_back({L"V" + std::to_wstring(i) + L".dvf", 1});
  emptied.player.assign(emptied.rows.begin() + 1, emptied.rows.end());
  emptied.voice[L"C:\\v\\new.dvf"] = true;
  Sender e(emptied);
  EXPECT_EQ(e.AddItem(L"C:\\v\\new.dvf", 10), kSent);
  EXPECT_TRUE(emptied.boxes.empty());
  EXPECT_EQ(emptied.rows.size(), 99u);

  // The fresh listing is full: the folder-full box, nothing sent.
  FakeView full;
  full.folder = 5;
  full.playerListed = true;
  for (int i = 0; i < 99; ++i) full.player.push_back({L"f" + std::to_wstring(i), 1});
  Sender t(full);
  EXPECT_EQ(t.AddItem(L"C:\\d\\new.txt", 10), kFolderFull);
  ASSERT_EQ(full.boxes.size(), 1u);
  EXPECT_EQ(full.boxes[0].text, L"ﾌｧｲﾙ数が限度を超えているので、移動することできません（99ﾌｧｲﾙ)");
  EXPECT_TRUE(full.transfers.empty());

  // The player cannot be read: nothing goes, not even over a listed name,
  // and the batch stops.
  FakeView unreadable;
  unreadable.folder = 5;
  unreadable.rows = {{L"a.txt", 5}};
  unreadable.playerUnreadable = true;
  Sender u(unreadable);
  const SendBatch b = u.SendAll({L"C:\\d\\a.txt", L"C:\\d\\b.txt"}, [](const std::wstring&) { return int64_t{10}; });
  EXPECT_EQ(b.lastResult, kSendFailed);
  EXPECT_EQ(b.dialogsRun, 0);
  EXPECT_TRUE(unreadable.boxes.empty());
  EXPECT_TRUE(unreadable.transfers.empty());
}

// With the player's cluster size known, room is counted in whole clusters,
// the replaced file's too: a file that cannot fit gets the box before
// anything is sent, so the old copy stays.
TEST(SendRules, RoomInWholeClusters) {
  const struct {
    uint64_t oldBytes, newBytes, free;
    int code;
  } cases[] = {
      {9612, 70000, 61440, kNoRoom},      // 5 clusters > 3 free + 1 freed
      {9612, 65536, 61440, kSent},        // 4 clusters = 3 + 1
      {0, 16385, 32767, kNoRoom},         // 2 clusters, 1 whole one free
      {3000000, 3500000, 500000, kSent},  // 214 clusters <= 30 + 184
  };
  for (const auto& c : cases) {
    FakeView v;
    v.folder = 5;
    v.cluster = 16384;
    if (c.oldBytes) v.rows = {{L"song.bin", c.oldBytes}};
    v.free = c.free;
    Sender s(v);
    EXPECT_EQ(s.AddItem(L"C:\\m\\song.bin", static_cast<int64_t>(c.newBytes)), c.code) << c.newBytes;
    EXPECT_EQ(v.transfers.size(), c.code == kSent ? 1u : 0u);
    if (c.code == kNoRoom) {
      EXPECT_EQ(v.boxes.back().text, L"ﾌﾗｯｼｭﾒﾓﾘの空き容量が足りません。");
      if (c.oldBytes) {
        EXPECT_EQ(v.rows[0].second, c.oldBytes);
      }
    }
  }
  EXPECT_TRUE(FitsOnPlayer(10, 0, 10, 0));
  EXPECT_FALSE(FitsOnPlayer(11, 0, 10, 0));
  EXPECT_TRUE(FitsOnPlayer(0, 0, 0, 16384));
}

TEST(SendRules, DeclinedOverwriteSkipsAndTheBatchGoesOn) {
  FakeView v;
  v.folder = 5;
  v.rows = {{L"A.TXT", 10}};
  v.answerYes = false;
  Sender s(v);
  const SendBatch b = s.SendAll({L"C:\\a.txt", L"C:\\b.txt"}, [](const std::wstring&) { return int64_t{10}; });
  EXPECT_EQ(b.transferCount, 1);
  EXPECT_EQ(b.sent, std::vector<std::wstring>{L"b.txt"});
  EXPECT_EQ(b.dialogsRun, 1);
  ASSERT_EQ(v.transfers.size(), 1u);
  EXPECT_EQ(v.transfers[0].second, L"b.txt");
}

TEST(SendRules, MultibyteNamesStayApart) {
  // "ア" and "ヂ" differ in a trail byte only (0x83 0x41 / 0x83 0x61 in code
  // page 932), "ソ" and "表" end in the byte of '\'.
  FakeView v;
  v.folder = 5;
  v.rows = {{L"アア.txt", 10}, {L"表ソ.txt", 10}};
  Sender s(v);
  EXPECT_EQ(s.AddItem(L"C:\\d\\ヂヂ.txt", 10), kSent);
  EXPECT_EQ(s.AddItem(L"C:\\d\\表ソ\\ソ.txt", 10), kSent);
  EXPECT_TRUE(v.boxes.empty());  // no overwrite question for either
  ASSERT_EQ(v.transfers.size(), 2u);
  EXPECT_EQ(v.transfers[0].second, L"ヂヂ.txt");
  EXPECT_EQ(v.transfers[1].second, L"ソ.txt");
  EXPECT_EQ(s.AddItem(L"C:\\e\\表ソ.TXT", 10), kSent);
  ASSERT_EQ(v.boxes.size(), 1u);
  EXPECT_EQ(v.boxes[0].kind, L"ask");
}

TEST(SendRules, UnreadableTooLargeAndFailedFiles) {
  FakeView v;
  v.folder = 5;
  Sender s(v);
  // Unreadable: skipped without a word.
  EXPECT_EQ(s.AddItem(L"C:\\gone.txt", -1), kSkipped);
  EXPECT_TRUE(v.boxes.empty());
  // 4 GiB and more cannot be held by the player's file system.
  v.free = ~uint64_t{0};
  EXPECT_EQ(s.AddItem(L"C:\\huge.bin", int64_t{1} << 32), kSkipped);
  ASSERT_EQ(v.boxes.size(), 1u);
  EXPECT_EQ(v.boxes[0].text, L"'huge.bin'に送信できませんでした。\r(4GB以上のﾌｧｲﾙはﾀﾞｳﾝﾛｰﾄﾞできません。)");
  EXPECT_EQ(s.AddItem(L"C:\\big.bin", (int64_t{1} << 32) - 1), kSent);
  // Free space compared in 64 bits: 5 GB free is more than enough.
  v.free = 5000000000ull;
  EXPECT_EQ(s.AddItem(L"C:\\big2.bin", 3000000000ll), kSent);
  v.free = 100;
  EXPECT_EQ(s.AddItem(L"C:\\big3.bin", 3000000000ll), kNoRoom);

  // A failed transfer stops the batch but counts as a dialog run.
  FakeView w;
  w.folder = 5;
  w.transferWorks = false;
  Sender t(w);
  const SendBatch b = t.SendAll({L"C:\\a.txt", L"C:\\b.txt"}, [](const std::wstring&) { return int64_t{10}; });
  EXPECT_EQ(b.lastResult, kSendFailed);
  EXPECT_EQ(b.transferCount, 0);
  EXPECT_EQ(b.dialogsRun, 1);
  EXPECT_EQ(w.transfers.size(), 1u);
  EXPECT_TRUE(w.rows.empty());
}

}  // namespace
}  // namespace dovrel
