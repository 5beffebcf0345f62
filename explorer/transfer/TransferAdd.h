// Adding files to the transfer list, off the window thread. A user picks or
// drops PC files; the play lists among them add their entries. An add first
// checks each file and reports its row, then reads the MPEG details of the
// MP3 rows and reports them, so that even the 10,000 entries of a long play
// list show at once and the window answers all along. The window applies
// what an add reports (TransferList::ApplyAdd); an add may be cancelled at
// any point, and what it reported until then stays.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "transfer/TransferList.h"

namespace dovrel {

struct TransAddRequest {
  std::vector<std::wstring> paths;  // as picked or dropped, in order
  // The list's file names, upper-cased, when the add starts: a name already
  // listed is left out, whatever its folder.
  std::unordered_set<std::wstring> names;
  int playListEntryLimit = kPlayListEntryLimit;
};

// The MPEG details of a row an add reported.
struct TransDetail {
  int row = 0;  // the row's number among the add's rows, from 0
  std::wstring path;
  std::wstring info;
};

// What an add found since it last reported.
struct TransAddNews {
  std::vector<std::wstring> rows;       // captions of new rows, in order; MPEG details follow
  std::vector<TransDetail> details;     // for rows reported before
  std::vector<std::wstring> playLists;  // play lists whose entries were all added, in order
  std::vector<int> cuts;                // the entry limit, once for each play list cut short
  int done = 0, total = 0;              // the add's progress
  bool finished = false;                // the add is over: done, or cancelled

  // `later` appended to this news.
  void Merge(TransAddNews&& later);
  // Rows and details to apply.
  size_t Items() const { return rows.size() + details.size(); }
  // The first `items` rows and details (rows first: a detail is for a row
  // reported before it), taken out of this news with the play lists, cuts
  // and progress; finished only when nothing is left behind.
  TransAddNews TakeFront(size_t items);
};

using TransAddReport = std::function<void(TransAddNews&&)>;

// Runs an add on the calling thread with `files`, which that thread may
// use. Reports every few hundred rows or details, and at least every 50 ms
// while there is something new; the last report is finished. Stops soon
// after `cancel` turns true.
void RunTransAdd(const TransAddRequest& request, TransFiles& files, const TransAddReport& report,
                 const std::atomic<bool>& cancel);

}  // namespace dovrel
