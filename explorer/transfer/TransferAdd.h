// Adding files to the transfer list, off the window thread. A user picks or
// drops PC files; the play lists among them add their entries. An add first
// checks each file and reports its row, then reads the MPEG details of the
// MP3 rows and reports them, so that even the 10,000 entries of a long play
// list show at once and the window answers all along. The window applies
// what an add reports (TransferList::ApplyAdd). An add may be cancelled at
// any point: it looks for no more files, and the rows the list shows by
// then still get their details, so that no row stays without them.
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
  // Rows of this add were left out after a cancel: no play list is kept
  // from then on (a news that gathers an add's reports).
  bool rowsLeftOut = false;

  // `later` appended to this news.
  void Merge(TransAddNews&& later);
  // Rows and details to apply.
  size_t Items() const { return rows.size() + details.size(); }
  // The first `items` rows and details (rows first: a detail is for a row
  // reported before it), taken out of this news with the cuts and progress,
  // and with the play lists once no row is left behind; finished only when
  // nothing is left behind.
  TransAddNews TakeFront(size_t items);
  // After a cancel, when the add's first `shownRows` rows are shown: the
  // rows of this news, none of which is shown yet, and the details of any
  // row past those, taken out; play lists too, once a row was left out.
  void LeaveOutUnshown(int shownRows);
};

using TransAddReport = std::function<void(TransAddNews&&)>;

// What the window tells a running add, from a thread of its own.
struct TransAddStop {
  // The add looks for no more files; of its rows, only the first
  // `shownRows` (those the list shows) still get their details. Set by
  // Cancel, `shownRows` first.
  std::atomic<bool> cancelled{false};
  std::atomic<int> shownRows{0};
  // The add ends at once: its rows went with the list, or the program ends.
  std::atomic<bool> quit{false};
  void Cancel(int rowsShown) {
    shownRows = rowsShown;
    cancelled = true;
  }
};

// Runs an add on the calling thread with `files`, which that thread may
// use. Reports every few hundred rows or details, and at least every 50 ms
// while there is something new; the last report is finished. After a
// cancel it looks at no further file and reads the details of the rows
// shown; after a quit it ends soon.
void RunTransAdd(const TransAddRequest& request, TransFiles& files, const TransAddReport& report,
                 const TransAddStop& stop);

}  // namespace dovrel
