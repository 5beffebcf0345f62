#include "transfer/TransferAdd.h"

#include <algorithm>
#include <chrono>
#include <type_traits>
#include <utility>

#include "player/PlayList.h"
#include "transfer/M3uFiles.h"

namespace dovrel {

void TransAddNews::Merge(TransAddNews&& later) {
  auto append = [](auto& to, auto& from) {
    if (to.empty()) {
      to = std::move(from);
    } else {
      to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    }
  };
  append(rows, later.rows);
  append(details, later.details);
  // A play list whose rows were left out names nothing, however late it
  // comes.
  if (!rowsLeftOut) append(playLists, later.playLists);
  append(cuts, later.cuts);
  done = later.done;
  total = later.total;
  finished = finished || later.finished;
}

TransAddNews TransAddNews::TakeFront(size_t items) {
  TransAddNews front;
  const size_t rowCount = std::min(items, rows.size());
  const size_t detailCount = std::min(items - rowCount, details.size());
  auto take = [](auto& from, size_t n) {
    using List = std::decay_t<decltype(from)>;
    if (n == from.size()) return List(std::move(from));
    List taken(std::make_move_iterator(from.begin()), std::make_move_iterator(from.begin() + std::ptrdiff_t(n)));
    from.erase(from.begin(), from.begin() + std::ptrdiff_t(n));
    return taken;
  };
  front.rows = take(rows, rowCount);
  front.details = take(details, detailCount);
  // A play list goes with the last of the rows before it.
  if (rows.empty()) {
    front.playLists = std::move(playLists);
    playLists.clear();
  }
  front.cuts = std::move(cuts);
  cuts.clear();
  front.done = done;
  front.total = total;
  front.finished = finished && rows.empty() && details.empty();
  if (front.finished) finished = false;
  return front;
}

void TransAddNews::LeaveOutUnshown(int shownRows) {
  // The play lists come after their rows: rows left out leave them out too,
  // also those reported later.
  rowsLeftOut = rowsLeftOut || !rows.empty();
  if (rowsLeftOut) playLists.clear();
  rows.clear();
  details.erase(std::remove_if(details.begin(), details.end(),
                               [shownRows](const TransDetail& d) { return d.row >= shownRows; }),
                details.end());
}

namespace {

bool IsMp3Path(const std::wstring& path) {
  const size_t dot = path.rfind(L'.');
  return dot != std::wstring::npos && path.find_first_of(L"\\:", dot) == std::wstring::npos &&
         TransNameKey(path.substr(dot)) == L".MP3";
}

// One file the add looks at: picked (or dropped) itself, or named by a play
// list that was.
struct Candidate {
  std::wstring path;
  bool fromPlayList;
};

// The news of an add, handed on in batches: a window that applies each row
// or detail on its own would spend its time on that.
class Reporter {
 public:
  explicit Reporter(const TransAddReport& report) : report_(report), last_(Clock::now()) {}
  TransAddNews news;
  // Hands the news on when enough has gathered or time has passed.
  void Now() {
    if (news.rows.size() >= 500 || news.details.size() >= 200 || Clock::now() - last_ >= std::chrono::milliseconds(50))
      Flush();
  }
  void Flush() {
    TransAddNews next;
    next.done = news.done;
    next.total = news.total;
    report_(std::move(news));
    news = std::move(next);
    last_ = Clock::now();
  }

 private:
  using Clock = std::chrono::steady_clock;
  const TransAddReport& report_;
  Clock::time_point last_;
};

// The files an add looks at, in order: each picked file, or the entries of
// a picked play list in its place. Only lines that can be entries count
// against the list's limit: comments fall out as the list is read, and
// nested play lists are never entries. What lies past the limit, or what
// ReadListLines leaves out of a long file, is left out and said so once;
// such a list does not name the save dialog, since saving under its name
// would lose the rest. A play list adds its entries only when it is a file
// that can be opened and not a CD track; the caller looks at every entry
// again.
std::vector<Candidate> Candidates(const TransAddRequest& request, TransFiles& files, TransAddNews& news) {
  std::vector<Candidate> candidates;
  for (const std::wstring& path : request.paths) {
    if (!IsM3UPath(path)) {
      candidates.push_back({path, false});
      continue;
    }
    if (files.IsCdTrack(path) || files.FileSize(path) < 0 || request.names.count(TransNameKey(NameOf(path)))) continue;
    std::string bytes;
    bool cut = false;
    if (!files.IsFile(path) || !files.ReadListText(path, bytes, cut)) continue;
    int entries = 0;
    ForEachM3UPath(
        bytes, path, [&files](const std::string& s) { return files.FromAnsi(s); },
        [&](const std::wstring& line) {
          if (IsM3UPath(line)) return true;
          if (++entries > request.playListEntryLimit) {
            cut = true;
            return false;
          }
          candidates.push_back({line, true});
          return true;
        });
    if (cut)
      news.cuts.push_back(request.playListEntryLimit);
    else
      news.playLists.push_back(path);
  }
  return candidates;
}

}  // namespace

void RunTransAdd(const TransAddRequest& request, TransFiles& files, const TransAddReport& report,
                 const TransAddStop& stop) {
  Reporter out(report);
  const std::vector<Candidate> candidates = Candidates(request, files, out.news);
  // A play list names the save dialog only once all its entries were
  // looked at: saving a list cut short by a cancel under its own name
  // would lose the rest.
  std::vector<std::wstring> playLists = std::move(out.news.playLists);
  out.news.playLists.clear();
  // Each file is looked at once, then each MP3 row read once: two steps a file.
  const int total = static_cast<int>(2 * candidates.size());
  out.news.total = total;

  // The rows. Checks that need no file come first, and the names taken so
  // far are kept in a set.
  std::unordered_set<std::wstring> names = request.names;
  struct Mp3Row {
    int row;
    std::wstring path;
  };
  std::vector<Mp3Row> mp3Rows;
  int rows = 0;
  size_t looked = 0;
  for (; looked < candidates.size() && !stop.cancelled && !stop.quit; ++looked) {
    const Candidate& c = candidates[looked];
    // Play lists are not nested; a name the code page cannot spell was
    // saved by its short path.
    const bool nested = c.fromPlayList && IsM3UPath(c.path);
    const std::wstring path = c.fromPlayList && c.path.find(L'~') != std::wstring::npos ? files.LongPath(c.path) : c.path;
    std::wstring name = TransNameKey(NameOf(path));
    int64_t size = -1;
    const bool take = !nested && !names.count(name) && (!c.fromPlayList || files.IsFile(path)) &&
                      !files.IsCdTrack(path) && (size = files.FileSize(path)) >= 0;
    if (take) {
      out.news.rows.push_back(TransCaption(path, static_cast<uint64_t>(size), L""));
      if (IsMp3Path(path)) mp3Rows.push_back({rows, path});
      names.insert(std::move(name));
      ++rows;
    }
    out.news.done = static_cast<int>(looked) + 1;
    out.Now();
  }
  if (looked == candidates.size()) out.news.playLists = std::move(playLists);

  // The MPEG details of the MP3 rows. After a cancel, those of the rows
  // the list shows are still read, so that none of them stays without its
  // details; the progress then counts the files looked at and those rows.
  const size_t half = candidates.size();
  size_t wanted = mp3Rows.size();
  bool cancelled = false;
  for (size_t i = 0; !stop.quit; ++i) {
    if (stop.cancelled && !cancelled) {
      cancelled = true;
      const int shown = stop.shownRows;
      wanted = size_t(std::lower_bound(mp3Rows.begin(), mp3Rows.end(), shown,
                                       [](const Mp3Row& r, int row) { return r.row < row; }) -
                      mp3Rows.begin());
      out.news.total = static_cast<int>(looked + wanted);
      out.news.done = static_cast<int>(looked + i);
    }
    if (i >= wanted) break;
    std::wstring info = files.MpegInfo(mp3Rows[i].path);
    if (!info.empty()) out.news.details.push_back({mp3Rows[i].row, std::move(mp3Rows[i].path), std::move(info)});
    out.news.done = cancelled ? static_cast<int>(looked + i + 1)
                              : static_cast<int>(half + (i + 1) * half / mp3Rows.size());
    out.Now();
  }
  if (!stop.quit) out.news.done = out.news.total;
  out.news.finished = true;
  out.Flush();
}

}  // namespace dovrel
