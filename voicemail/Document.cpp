#include "Document.h"

#include <algorithm>
#include <cwctype>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace pellori {

namespace {

// Playing time of one block in hundredths of a second, per mode.
int64_t BlockHundredths(int mode) {
  switch (mode) {
    case ModeSP: return 64;
    case ModeHQ: return 51;
    default: return 28;
  }
}

constexpr size_t kCopyPiece = 4096;

// Shows the hourglass for as long as it lives.
class Busy {
 public:
  explicit Busy(const BusyScope& scope) : scope_(scope) {
    if (scope_) scope_(true);
  }
  ~Busy() {
    if (scope_) scope_(false);
  }

 private:
  const BusyScope& scope_;
};

// Copies up to `limit` bytes (all with limit < 0) from `in` to `out`;
// answers the bytes written and whether the end of the source or the limit
// was reached without a failing read or write.
bool CopyStream(std::FILE* in, std::FILE* out, int64_t limit, int64_t* copied) {
  std::vector<char> buffer(kCopyPiece);
  *copied = 0;
  while (limit < 0 || *copied < limit) {
    size_t want = kCopyPiece;
    if (limit >= 0) want = static_cast<size_t>(std::min<int64_t>(want, limit - *copied));
    const size_t got = std::fread(buffer.data(), 1, want, in);
    if (got == 0) return !std::ferror(in);
    const size_t put = std::fwrite(buffer.data(), 1, got, out);
    *copied += static_cast<int64_t>(put);
    if (put < got) return false;
  }
  return true;
}

// Cuts an open file to `length` bytes (a shorter file needs no room).
bool Truncate(std::FILE* f, int64_t length) {
  if (std::fflush(f) != 0) return false;
#ifdef _WIN32
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  LARGE_INTEGER at;
  at.QuadPart = length;
  return handle != INVALID_HANDLE_VALUE && SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
#else
  return ftruncate(fileno(f), static_cast<off_t>(length)) == 0;
#endif
}

// The length of an open file, or -1.
int64_t OpenLength(std::FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  return std::ftell(f);
}

}  // namespace

bool CloseWritten(std::FILE* f) {
  if (!f) return false;
  // Some C runtimes answer a close whose last write failed with success:
  // the flush is what tells.
  const bool flushed = std::fflush(f) == 0;
  const bool closed = std::fclose(f) == 0;
  return flushed && closed;
}

namespace {

// Creates target with `count` bytes (all with count < 0) of source from
// `offset` on. A source that does not exist gives an empty target.
bool CopyRange(const fs::path& source, const fs::path& target, int64_t offset, int64_t count,
               const BusyScope& scope) {
  Busy busy(scope);
  std::FILE* in = OpenFile(source, "rb");
  std::FILE* out = OpenFile(target, "wb");
  bool ok = out != nullptr && (in != nullptr || !FileExists(source));
  if (ok && in) {
    const int64_t length = FileLength(source);
    if (offset > length) offset = length;
    ok = std::fseek(in, static_cast<long>(offset), SEEK_SET) == 0;
    int64_t copied = 0;
    if (ok) ok = CopyStream(in, out, count, &copied);
    // A short source is no failure: the copy holds what there was.
    const int64_t expected = count < 0 ? length - offset : std::min(count, length - offset);
    ok = ok && copied == expected;
  }
  if (in) std::fclose(in);
  if (out && !CloseWritten(out)) ok = false;
  return ok;
}

}  // namespace

int SkipStep(int mode) {
  switch (mode) {
    case ModeSP: return 8;
    case ModeHQ: return 10;
    default: return 18;
  }
}

bool IsPlayerName(const std::wstring& name) {
  std::wstring ext = fs::path(name).extension().wstring();
  for (wchar_t& c : ext) c = static_cast<wchar_t>(std::towlower(c));
  return ext == L".exe";
}

int64_t RoundRatio(int64_t num, int64_t den) {
  if (den <= 0) return 0;
  const bool negative = num < 0;
  const int64_t a = negative ? -num : num;
  int64_t q = a / den;
  const int64_t twice = 2 * (a % den);
  if (twice > den || (twice == den && (q & 1))) ++q;
  return negative ? -q : q;
}

int64_t BlockSeconds(int64_t blocks, int mode) { return RoundRatio(blocks * BlockHundredths(mode), 100); }

int64_t ByteSeconds(int64_t bytes, int mode) {
  return RoundRatio(bytes * BlockHundredths(mode), 100 * static_cast<int64_t>(kBlockBytes));
}

int64_t BlockFromTrackPos(int64_t trackPos, int64_t totalBytes, int trackMax) {
  return RoundRatio(trackPos * totalBytes, static_cast<int64_t>(trackMax) * kBlockBytes);
}

int64_t TrackPosFromBlock(int64_t block, int64_t totalBytes, int trackMax) {
  return RoundRatio(block * kBlockBytes * trackMax, totalBytes);
}

int TrackPosFromClick(int x, int trackMax) {
  const int64_t pos = (static_cast<int64_t>(x) - 5) * 140;
  return static_cast<int>(std::clamp<int64_t>(pos, 0, trackMax));
}

int64_t SkipForward(int64_t block, int64_t totalBytes, int mode) {
  block += SkipStep(mode);
  if (totalBytes < block * kBlockBytes) block = totalBytes / kBlockBytes;
  return block;
}

int64_t SkipBack(int64_t block, int mode) { return std::max<int64_t>(0, block - SkipStep(mode)); }

Clock SplitSeconds(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  return {static_cast<int>((seconds / 3600) % 100), static_cast<int>((seconds % 3600) / 60),
          static_cast<int>(seconds % 60)};
}

std::wstring Two(int value) {
  value = ((value % 100) + 100) % 100;
  return std::wstring{static_cast<wchar_t>(L'0' + value / 10), static_cast<wchar_t>(L'0' + value % 10)};
}

std::wstring SizeText(int64_t bytes) {
  const int64_t k = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
  return L"\xD30C\xC77C \xD06C\xAE30 " + std::to_wstring(k) + L"KB";  // "파일 크기 "
}

std::wstring ModeText(int mode) {
  switch (mode) {
    case ModeSP: return L"SP";
    case ModeHQ: return L"HQ";
    default: return L"SHQ";
  }
}

WorkFiles ChooseWorkFiles(const fs::path& dataDir) {
  WorkFiles f{0, {}, {}};
  for (int n = 1; n <= kLastWorkNumber; ++n) {
    f.number = n;
    f.work = dataDir / ("vdata" + std::to_string(n) + ".tmp");
    f.scratch = dataDir / ("rec" + std::to_string(n) + ".tmp");
    if (!FileExists(f.work)) break;
  }
  return f;
}

bool FileExists(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

int64_t FileLength(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

std::FILE* OpenFile(const fs::path& p, const char* mode) {
#ifdef _WIN32
  const std::wstring wmode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(p.c_str(), wmode.c_str());
#else
  return std::fopen(p.c_str(), mode);
#endif
}

bool CopyFileHead(const fs::path& source, const fs::path& target, int64_t n, const BusyScope& busy) {
  return CopyRange(source, target, 0, std::max<int64_t>(0, n), busy);
}

bool CopyFileTail(const fs::path& source, const fs::path& target, int64_t offset, const BusyScope& busy) {
  return CopyRange(source, target, std::max<int64_t>(0, offset), -1, busy);
}

bool AppendFile(const fs::path& source, std::FILE* target, const BusyScope& scope) {
  Busy busy(scope);
  std::FILE* in = OpenFile(source, "rb");
  if (!in || !target) {
    if (in) std::fclose(in);
    return false;
  }
  int64_t copied = 0;
  bool ok = CopyStream(in, target, -1, &copied);
  std::fclose(in);
  ok = ok && std::fflush(target) == 0 && copied == FileLength(source);
  return ok;
}

// ---- Document ---------------------------------------------------------------------------------

Document::~Document() { Close(); }

bool Document::CreateEmptyWorkFile() {
  Close();
  holds_ = 0;
  return CloseWritten(OpenFile(files_.work, "wb"));
}

void Document::AcceptWorkFile() { holds_ = std::max<int64_t>(0, FileLength(files_.work)); }

bool Document::WorkFileWhole() const {
  if (removed_) return false;
  const int64_t length = WorkFileExists() ? FileLength(files_.work) : 0;
  return length == holds_;
}

FileResult Document::ReplaceWorkWithScratch(bool copied) {
  if (!copied) return FileResult::CopyFailed;
  std::error_code ec;
  // Rename over the working file: it is either the old data or the new,
  // never gone.
  fs::rename(files_.scratch, files_.work, ec);
  if (ec) return FileResult::ReplaceFailed;
  AcceptWorkFile();
  return FileResult::Done;
}

FileResult Document::Load(const fs::path& source, int64_t offset, const BusyScope& busy) {
  if (IsOpen()) return FileResult::Nothing;
  return ReplaceWorkWithScratch(CopyFileTail(source, files_.scratch, offset, busy));
}

FileResult Document::CutAfter(int64_t offset, const BusyScope& busy) {
  if (IsOpen()) return FileResult::Nothing;
  return ReplaceWorkWithScratch(CopyFileHead(files_.work, files_.scratch, offset, busy));
}

FileResult Document::CutBefore(int64_t offset, const BusyScope& busy) {
  if (IsOpen()) return FileResult::Nothing;
  return ReplaceWorkWithScratch(CopyFileTail(files_.work, files_.scratch, offset, busy));
}

bool Document::PrepareInsertion(int64_t offset, const BusyScope& busy) {
  Close();
  recorded_ = 0;
  if (!WorkFileExists()) {
    TailPos = -1;
    oldBytes_ = 0;
    return true;
  }
  const int64_t length = std::max<int64_t>(0, FileLength(files_.work));
  offset = std::clamp<int64_t>(offset, 0, length);
  TailPos = static_cast<int32_t>(offset);
  oldBytes_ = length;
  return CopyFileTail(files_.work, files_.scratch, offset, busy);
}

bool Document::OpenForRecording() {
  Close();
  recorded_ = 0;
  file_ = OpenFile(files_.work, TailPos < 0 ? "w+b" : "r+b");
  if (!file_) return false;
  // Each block goes to the disk as it is written, so that a block that did
  // not fit is known at once, and never only when the file is closed.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  if (TailPos >= 0 && std::fseek(file_, TailPos, SEEK_SET) != 0) {
    Close();
    return false;
  }
  return true;
}

bool Document::WriteBlock(const void* block) {
  if (!file_) return false;
  const long start = std::ftell(file_);
  if (std::fwrite(block, 1, kBlockBytes, file_) == static_cast<size_t>(kBlockBytes)) {
    ++recorded_;
    return true;
  }
  // A part of a block would shift every block after it: back to its start.
  if (start >= 0) std::fseek(file_, start, SEEK_SET);
  return false;
}

InsertionResult Document::CompleteInsertion(const BusyScope& busy) {
  InsertionResult result;
  const bool inserting = TailPos >= 0;
  result.oldBytes = inserting ? oldBytes_ : 0;
  result.recorded = recorded_;
  if (!file_) {
    // Never opened: the working file is as it was.
    AcceptWorkFile();
    return result;
  }
  const int64_t head = inserting ? TailPos : 0;
  const int64_t tail = result.oldBytes - head;
  std::clearerr(file_);  // a block that did not fit is not counted
  // The new blocks overwrote the old ones from the insertion point on; the
  // scratch file holds those, and they go back behind the new blocks.
  bool ok = tail <= 0 || AppendFile(files_.scratch, file_, busy);
  int64_t kept = recorded_;
  if (!ok) {
    // The file grew as far as the disk let it. Within that length the old
    // blocks fit with as many of the new ones as the rest holds; writing
    // the tail again behind those needs no more room.
    std::clearerr(file_);
    const int64_t reached = OpenLength(file_);
    kept = std::clamp<int64_t>((reached - result.oldBytes) / kBlockBytes, 0, recorded_);
    ok = std::fseek(file_, static_cast<long>(head + kept * kBlockBytes), SEEK_SET) == 0 &&
         AppendFile(files_.scratch, file_, busy);
  }
  // Nothing behind the tail: no part of a block that did not fit.
  const int64_t length = result.oldBytes + kept * kBlockBytes;
  if (ok && OpenLength(file_) != length) ok = Truncate(file_, length);
  if (!CloseWritten(file_)) ok = false;
  file_ = nullptr;
  result.kept = static_cast<int32_t>(kept);
  result.oldWhole = ok;
  // What the file now holds is the document.
  AcceptWorkFile();
  return result;
}

bool Document::OpenForPlayback(int64_t offset) {
  Close();
  file_ = OpenFile(files_.work, "rb");
  return file_ && Seek(offset);
}

size_t Document::ReadBlock(void* block) { return file_ ? std::fread(block, 1, kBlockBytes, file_) : 0; }

bool Document::Seek(int64_t offset) {
  return file_ && std::fseek(file_, static_cast<long>(std::max<int64_t>(0, offset)), SEEK_SET) == 0;
}

void Document::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void Document::DeleteWorkFile() {
  Close();
  std::error_code ec;
  fs::remove(files_.work, ec);
  holds_ = 0;
}

void Document::DeleteFiles() {
  removed_ = true;
  DeleteWorkFile();
  std::error_code ec;
  fs::remove(files_.scratch, ec);
}

}  // namespace pellori
