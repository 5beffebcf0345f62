// How long the transfer list's core takes to import a long play list, by hand:
//   build/native/bin/m3u_bench [entries]
// The files are in memory, so this is the core's own work: reading the
// lines, making paths absolute, the duplicate check, the rows and their
// details applied to the list. Run once with the import's limit and once
// without it. (The real path, with real MP3 files under wine, is
// translist_bench.)
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "transfer/TransferAdd.h"
#include "transfer/TransferList.h"

namespace {

class MemoryList : public dovrel::TransListView, public dovrel::TransFiles {
 public:
  std::vector<std::wstring> rows;

  int TransRowCount() override { return static_cast<int>(rows.size()); }
  std::wstring TransRowCaption(int row) override { return rows[size_t(row)]; }
  void AppendTransRow(const std::wstring& caption) override { rows.push_back(caption); }
  void SetTransRowCaption(int row, const std::wstring& caption) override { rows[size_t(row)] = caption; }
  int TransTextWidth(const std::wstring& text) override { return static_cast<int>(text.size()); }
  void SetTransNeeded(uint64_t) override {}
  void SetTransCountText(const std::wstring&) override {}
  void SetTransColumnWidth(int) override {}

  // Every MP3 or M3U path is a file: the look-up costs next to nothing, so
  // the figures are the core's own.
  bool IsFile(const std::wstring& p) override {
    return p.size() > 4 && (p.compare(p.size() - 4, 4, L".mp3") == 0 || p.compare(p.size() - 4, 4, L".m3u") == 0);
  }
  int64_t FileSize(const std::wstring& p) override { return IsFile(p) ? 4000000 : -1; }
  bool IsCdTrack(const std::wstring&) override { return false; }
  std::wstring MpegInfo(const std::wstring&) override { return L"128Kbps, Joint Stereo"; }
  bool ReadListText(const std::wstring&, std::string& bytes, bool& cut) override {
    bytes = text;
    cut = false;
    return true;
  }
  std::wstring FromAnsi(const std::string& t) override { return std::wstring(t.begin(), t.end()); }
  std::string ToAnsi(const std::wstring& w) override { return std::string(w.begin(), w.end()); }

  std::string text;
};

double Run(int entries, int limit, size_t* rows, int* cut) {
  MemoryList m;
  for (int i = 0; i < entries; ++i) {
    const std::string name = "track " + std::to_string(i) + ".mp3";
    m.text += "#EXTINF:200,Artist - Title " + std::to_string(i) + "\r\n" + name + "\r\n";
  }
  dovrel::TransferList list(m, m);
  // Processor time, not wall time: the figure holds on a loaded machine.
  const std::clock_t start = std::clock();
  const dovrel::TransAddNews news = list.AddNow({L"C:\\music\\long.m3u"}, limit);
  const std::clock_t end = std::clock();
  *rows = m.rows.size();
  *cut = news.cuts.empty() ? 0 : news.cuts.front();
  return double(end - start) / CLOCKS_PER_SEC;
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 100000;
  for (int limit : {dovrel::kPlayListEntryLimit, 2 * entries + 1}) {
    size_t rows = 0;
    int cut = 0;
    const double seconds = Run(entries, limit, &rows, &cut);
    std::printf("%d entries (%d lines), limit %d: %zu rows in %.3f s of processor time%s\n", entries, 2 * entries, limit, rows,
                seconds, cut ? ", the rest left out" : "");
  }
  return 0;
}
