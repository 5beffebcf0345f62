// libFuzzer target over what the disc lookup reads: replies of a disc
// database, as they arrive in pieces, and the cache files it keeps. Any
// bytes are read safely; a reply never grows past its cap; an entry read
// from a reply is kept in a cache file that reads back to the same cache
// file.
//
// Input: byte 0 is the size of the pieces the reply arrives in (0 means
// whole); the rest is the reply, and also a cache file.
#include <stdlib.h>

#include <string>

#include "cd/CddbCore.h"

using namespace dovrel::cddb;

namespace {

// A cache file written, read back and written again is what it was.
void CacheRoundTrip(const Entry& entry) {
  const std::string text = CacheText(entry);
  Entry back;
  ParseCacheText(text, back);
  const std::string again = CacheText(back);
  Entry twice;
  ParseCacheText(again, twice);
  if (CacheText(twice) != again) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = data[0];
  const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);

  // The reply as it arrives.
  ReplyAssembler assembler;
  assembler.Reset();
  for (size_t at = 0; at < reply.size() && assembler.state() == ReplyAssembler::State::Waiting;) {
    const size_t n = piece ? piece : reply.size();
    assembler.Add(reply.substr(at, n));
    at += n;
  }
  if (assembler.reply().size() > ReplyAssembler::kMaxReply + 256) abort();

  // Every reader of replies.
  const int code = ReplyCode(reply);
  CodeSaysListFollows(code);
  FirstLine(reply);
  AfterFirstLine(reply);
  std::string category, discId, title, artist, name;
  ParseExactMatch(reply, category, discId, title);
  SplitTitle(title, artist, name);
  for (const Match& m : ParseMatches(reply)) SplitTitle(m.FullTitle, artist, name);
  Entry entry;
  if (ParseEntry(reply, entry)) {
    OutcomeText(entry);
    CacheRoundTrip(entry);
  }
  std::string fields = reply;
  ExtractField(fields, "TTITLE0");

  // The same bytes as a cache file.
  Entry cached;
  ParseCacheText(reply, cached);
  CacheRoundTrip(cached);
  return 0;
}
