// File masks of the shell list: the combo's masks and typed ones.
#include <gtest/gtest.h>

#include "shell/shellmask.h"

namespace {

TEST(ShellMask, MatchesLikeTheShell) {
  const struct {
    const wchar_t* mask;
    const wchar_t* name;
    bool match;
  } cases[] = {
      {L"*", L"song.mp3", true},
      {L"*", L"README", true},
      {L"", L"anything", true},
      {L"*.mp3", L"song.mp3", true},
      {L"*.mp3", L"SONG.MP3", true},
      {L"*.mp3", L"song.mp3.wav", false},
      {L"*.mp3", L"mp3", false},
      {L"*.mp3;*.mp2;*.wma", L"a.wma", true},
      {L"*.mp3;*.mp2;*.wma", L"a.wav", false},
      {L" *.dvf ; *.wav ", L"memo.WAV", true},
      {L"*.dvf;;", L"memo.dvf", true},
      {L";", L"memo.dvf", true},  // nothing but separators: no pattern, all files
      {L"*.*", L"README", true},
      {L"*.*", L"a.b", true},
      {L"?.mp3", L"a.mp3", true},
      {L"?.mp3", L"ab.mp3", false},
      {L"a*b*c", L"aXXbYYc", true},
      {L"a*b*c", L"aXXbYY", false},
      {L"*ｓ*", L"ＳＯＮＧ", true},  // full-width letters fold too
      {L"会議*.dvf", L"会議メモ.dvf", true},
      {L"会議*.dvf", L"会話.dvf", false},
      {L"**.m3u", L"list.m3u", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shellmask::Matches(c.mask, c.name), c.match) << std::wstring(c.mask).size() << " " << c.name[0];
}

TEST(ShellMask, SplitTrimsAndDropsEmptyPatterns) {
  EXPECT_EQ(shellmask::Split(L" *.a ;;*.b;"), (std::vector<std::wstring>{L"*.a", L"*.b"}));
  EXPECT_TRUE(shellmask::Split(L"  ").empty());
}

}  // namespace
