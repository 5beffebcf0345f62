// The decoder binding against stand-in libraries: each case puts the probe
// program and one library in a folder of its own and runs it there, since a
// process binds the library once.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "test_doubles.h"
#include "vcl/sysutils.h"

namespace {

std::wstring BinDir() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s(path);
  return s.substr(0, s.find_last_of(L'\\') + 1);
}

// Runs the probe in a fresh folder holding `library` as AMBREL32.DLL (none
// for an empty name); answers its output.
std::string RunProbe(const std::wstring& folder, const std::wstring& library) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring dir = std::wstring(temp) + L"mmtools-binding-" + folder + L"\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  EXPECT_TRUE(CopyFileW((BinDir() + L"mpeg_binding_probe.exe").c_str(), (dir + L"probe.exe").c_str(), FALSE));
  DeleteFileW((dir + L"AMBREL32.DLL").c_str());
  if (!library.empty())
    EXPECT_TRUE(CopyFileW((testdoubles::Folder() + library).c_str(), (dir + L"AMBREL32.DLL").c_str(), FALSE));
  std::string out;
  FILE* p = _wpopen((L"\"" + dir + L"probe.exe\"").c_str(), L"rb");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  _pclose(p);
  std::string clean;
  for (char c : out)
    if (c != '\r') clean += c;
  return clean;
}

TEST(MpegBinding, RefusedLibrariesAndTheirBoxes) {
  const std::string errorBox = "|" + std::to_string(MB_ICONERROR | MB_OK | MB_TASKMODAL) + "\n";
  struct Case {
    const wchar_t* folder;
    const wchar_t* library;
    std::string expected;
  } cases[] = {
      {L"none", L"",
       "load=0,0\nobject=Unable to load AMBREL32.DLL\n"
       "box=Unable to load AMBREL32.DLL" + errorBox + "box=Unable to load AMBREL32.DLL" + errorBox +
           "box=Unable to load AMBREL32.DLL" + errorBox},
      {L"v15", L"stub_ambrel_v15.dll",
       "load=0,0\nobject=Unable to load AMBREL32.DLL\n"
       "box=Invalid Mpeg Decoder DLL version" + errorBox + "box=Invalid Mpeg Decoder DLL version" + errorBox +
           "box=Invalid Mpeg Decoder DLL version" + errorBox},
      {L"missing", L"stub_ambrel_missing.dll",
       "load=0,0\nobject=Unable to load AMBREL32.DLL\n"
       "box=Invalid Mpeg Decoder DLL version" + errorBox + "box=Invalid Mpeg Decoder DLL version" + errorBox +
           "box=Invalid Mpeg Decoder DLL version" + errorBox},
      {L"v16", L"stub_ambrel_v16.dll", "load=1,1\nobject=made\ncheck=0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.folder));
    EXPECT_EQ(RunProbe(c.folder, c.library), c.expected);
  }
}

}  // namespace
