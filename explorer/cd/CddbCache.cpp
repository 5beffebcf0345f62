#include "cd/CddbCache.h"

#include <fstream>

#include "vcl/sysutils.h"

namespace cddb = dovrel::cddb;

namespace {

cddb::Entry EntryOf(const TMMCDDB& c) {
  cddb::Entry e;
  e.DTitle = c.DTitle;
  e.DiscTitle = c.DiscTitle;
  e.Artist = c.Artist;
  e.Category = c.Category;
  e.TrackTitles = c.TrackTitles;
  return e;
}

std::wstring CachePath(const std::wstring& dir, uint32_t id) {
  return IncludeTrailingBackslash(dir) + AnsiToWide(cddb::CacheFileName(id));
}

}  // namespace

bool WriteCDDBCacheFile(TMMCDDB* Client, const std::wstring& Dir) {
  // The titles belong to the disc the lookup asked for: never to no disc,
  // and not to another disc put in while the lookup ran.
  const uint32_t id = Client->QueriedId;
  if (id == 0 || Client->ComputeDiscId() != id) return false;
  const std::wstring path = CachePath(Dir, id);
  const std::string text = cddb::CacheText(EntryOf(*Client));
  // A new lookup of the same disc rewrites its file: the old titles stay
  // until the new ones are written whole.
  if (!WriteFileReplacing(path, text)) throw EInOutError(L"File access error: " + path);
  return true;
}

bool ReadCDDBCacheFile(TMMCDDB* Client, const std::wstring& Dir, uint32_t& DiscID) {
  const uint32_t id = Client->ComputeDiscId();
  DiscID = id;
  const std::wstring path = CachePath(Dir, id);
  Client->Clear();
  bool titles = false;
  if (FileExists(path)) {
    // Never more than the longest file of ours, and one byte to tell a
    // longer one.
    std::ifstream in(path.c_str(), std::ios::binary);
    std::string bytes(cddb::kMaxCacheText + 1, '\0');
    in.read(&bytes[0], std::streamsize(bytes.size()));
    if (in.bad()) throw EInOutError(L"File access error: " + path);
    bytes.resize(size_t(in.gcount()));
    cddb::Entry e;
    titles = bytes.size() <= cddb::kMaxCacheText && cddb::ParseCacheText(bytes, e);
    Client->DTitle = e.DTitle;
    Client->DiscTitle = e.DiscTitle;
    Client->Artist = e.Artist;
    Client->Category = e.Category;
    Client->TrackTitles = e.TrackTitles;
  }
  if (!titles) DiscID = 0;
  return titles;
}
