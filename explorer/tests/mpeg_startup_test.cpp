// The real program in a folder of its own, without a usable Ambrel32: it
// shows the decoder binding's box, then the error that ends the start-up,
// and ends. Both boxes are found and answered from outside.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "test_doubles.h"
#include "vcl/tests/real_boxes.h"

namespace {

using namespace real_boxes;

// Starts Dovrel from a copy of the program folder holding `library` as its
// AMBREL32.DLL (none for an empty name), answers every box with OK and
// answers their texts once the program has ended.
std::vector<std::wstring> RunWithout(const std::wstring& folder, const std::wstring& library) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring dir = std::wstring(temp) + L"dovrel-mpeg-" + folder + L"\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  // Every library the program binds through its import table comes along.
  for (const wchar_t* f : {L"Dovrel.exe", L"Ostrel.dll", L"Vosker6.dll", L"Orsundec.dll", L"Orsunenc.dll",
                           L"Sorbin.dll"})
    CopyFileW((ExeFolder() + f).c_str(), (dir + f).c_str(), FALSE);
  DeleteFileW((dir + L"AMBREL32.DLL").c_str());
  if (!library.empty())
    CopyFileW((testdoubles::Folder() + library).c_str(), (dir + L"AMBREL32.DLL").c_str(), FALSE);

  std::vector<std::wstring> texts;
  // The copy in its own folder: started there as a user would start it.
  RealProgram program(dir + L"Dovrel.exe", L"", dir);
  if (!program.Started()) {
    ADD_FAILURE() << "Dovrel.exe did not start";
    return texts;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (!program.Ended(100) && std::chrono::steady_clock::now() < end) {
    HWND box = FindBox(L"", program.Pid());
    if (!box) continue;
    texts.push_back(BoxText(box));
    PressButton(box, IDOK);
    WaitFor([&] { return !IsWindow(box); }, 20000);
  }
  EXPECT_TRUE(program.Ended()) << "the program should end by itself";
  return texts;
}

TEST(DovrelStartup, WithoutAUsableDecoderLibraryTheProgramEnds) {
  ASSERT_EQ(FindWindowW(L"TApplication", L"Ravelin"), nullptr) << "a copy is already running";
  struct Case {
    const wchar_t* folder;
    const wchar_t* library;
    std::vector<std::wstring> boxes;
  } cases[] = {
      {L"none", L"", {L"Unable to load AMBREL32.DLL", L"Unable to load AMBREL32.DLL."}},
      {L"v15", L"stub_ambrel_v15.dll", {L"Invalid Mpeg Decoder DLL version", L"Unable to load AMBREL32.DLL."}},
  };
  for (const Case& c : cases) {
    std::vector<std::wstring> texts = RunWithout(c.folder, c.library);
    EXPECT_EQ(texts, c.boxes) << "folder " << c.folder;
  }
}

}  // namespace
