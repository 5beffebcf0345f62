// Sending and fetching a large file through Ostrel and the simulated player,
// against a plain file copy of the same bytes on the same disk.
//
//   ostrel_bench.exe [megabytes=50] [work folder=%TEMP%\ostrel-bench] [runs=5]
//
// Prints the median time of each way and the layers' overhead over the copy.
// Run under wine from the win64 build's bin folder, in its wine prefix, where
// the tests have put the simulated transport (in the system folder).
#include <Ostrel.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool finished = false;
WPARAM outcome = 0;

LRESULT CALLBACK Proc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_TRANSFER_PROGRESS) {
    if (wp == TRANSFER_DONE || wp == TRANSFER_FAILED) {
      finished = true;
      outcome = wp;
    }
    return 0;
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}

HWND MakeWindow() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"OstrelBench";
  RegisterClassW(&wc);
  return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                         nullptr);
}

double Now() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) / double(freq.QuadPart);
}

bool WaitForTransfer() {
  MSG m;
  while (!finished && GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return outcome == TRANSFER_DONE;
}

std::string Ansi(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
  s.resize(size_t(n - 1));
  return s;
}

bool WriteTestFile(const std::wstring& path, uint64_t bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::vector<uint32_t> block(1 << 18);  // 1 MiB of noise
  uint32_t x = 2463534242u;
  bool ok = true;
  for (uint64_t done = 0; ok && done < bytes; done += block.size() * 4) {
    for (uint32_t& v : block) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      v = x;
    }
    DWORD put = 0;
    DWORD want = DWORD(std::min<uint64_t>(block.size() * 4, bytes - done));
    ok = WriteFile(h, block.data(), want, &put, nullptr) && put == want;
  }
  CloseHandle(h);
  return ok;
}

double Best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t megabytes = argc > 1 ? strtoull(argv[1], nullptr, 10) : 50;
  const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
  std::wstring work;
  if (argc > 2) {
    int n = MultiByteToWideChar(CP_ACP, 0, argv[2], -1, nullptr, 0);
    work.resize(size_t(n));
    MultiByteToWideChar(CP_ACP, 0, argv[2], -1, &work[0], n);
    work.resize(size_t(n - 1));
  } else {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    work = std::wstring(tmp) + L"ostrel-bench";
  }
  const uint64_t bytes = megabytes << 20;
  const std::wstring pc = work + L"\\pc", copies = work + L"\\copies", player = work + L"\\player";
  for (const std::wstring& d : {work, pc, copies, player}) CreateDirectoryW(d.c_str(), nullptr);
  const std::wstring source = pc + L"\\bench.bin";
  if (!WriteTestFile(source, bytes)) {
    fprintf(stderr, "cannot write %s\n", Ansi(source).c_str());
    return 1;
  }
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_DIR", player.c_str());
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_CAPACITY", std::to_wstring(bytes * 2 + (64 << 20)).c_str());
  SetEnvironmentVariableW(L"BRINDLE_PLAYER_DELAY_MS", L"0");
  HWND wnd = MakeWindow();
  if (!IOOpenPort(888, -1) || !FATInitialize() || !MMCChangeCard(OSTREL_MUSIC_FOLDER)) {
    fprintf(stderr, "no simulated player in %s\n", Ansi(player).c_str());
    return 1;
  }

  const std::wstring copied = copies + L"\\bench.bin", fetched = copies + L"\\fetched.bin";
  const std::wstring onPlayer = player + L"\\MUSIC\\bench.bin";
  std::vector<double> copy, send, fetch;
  for (int r = 0; r < runs; ++r) {
    DeleteFileW(copied.c_str());
    double t = Now();
    if (!CopyFileW(source.c_str(), copied.c_str(), FALSE)) return 1;
    copy.push_back(Now() - t);

    DeleteFileW(onPlayer.c_str());
    IOClose();
    FATInitialize();
    finished = false;
    t = Now();
    if (!FATWriteFile(wnd, Ansi(source).c_str(), "bench.bin", WM_TRANSFER_PROGRESS, 100) || !WaitForTransfer())
      return fprintf(stderr, "sending failed\n"), 1;
    send.push_back(Now() - t);

    DeleteFileW(fetched.c_str());
    FATInitialize();
    finished = false;
    t = Now();
    if (!FATReadFile(wnd, "bench.bin", Ansi(fetched).c_str(), WM_TRANSFER_PROGRESS, 100) || !WaitForTransfer())
      return fprintf(stderr, "fetching failed\n"), 1;
    fetch.push_back(Now() - t);
  }
  const double base = Median(copy), baseBest = Best(copy);
  auto line = [&](const char* what, const std::vector<double>& t) {
    const double s = Median(t);
    printf("%-28s %8.1f ms %8.1f MB/s %+7.1f %%   best %8.1f ms %+7.1f %%\n", what, s * 1000,
           double(bytes) / (1 << 20) / s, (s / base - 1) * 100, Best(t) * 1000,
           (Best(t) / baseBest - 1) * 100);
  };
  printf("%llu MB, median of %d runs\n", (unsigned long long)megabytes, runs);
  line("plain copy (CopyFile)", copy);
  line("send through Ostrel+Parvex", send);
  line("fetch through Ostrel+Parvex", fetch);
  return 0;
}
