// Plays a WAV file through the chain the player builds (wave file source,
// PCM converter, wave output on the system's wave mapper) and ends when the
// output's stop event has run; prints what it saw.
#include <windows.h>

#include <cstdio>

#include "mmtools/mmpcm.h"
#include "mmtools/mmwave.h"
#include "mmtools/mmwaveout.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  TComponent owner(nullptr);
  auto* file = new TMMWaveFile(&owner);
  auto* conv = new TMMPCMConverter(&owner);
  auto* out = new TMMWaveOut(&owner);
  int stops = 0, errors = 0;
  SetMMErrorHandler([&](const std::wstring& m) {
    ++errors;
    std::printf("error=%s\n", WideToUtf8(m).c_str());
  });
  try {
    file->Wave()->SetTimeFormat(tfMillisecond);
    file->Wave()->SetFileName(argv[1]);
    conv->SetInput(file);
    out->SetInput(conv);
    out->OnStop = [&](TObject*) { ++stops; };
    out->Start();
  } catch (const Exception& e) {
    std::printf("error=%s\n", WideToUtf8(e.Message()).c_str());
    return 1;
  }
  const DWORD start = GetTickCount();
  int32_t lastPosition = 0;
  bool positionsRise = true;
  while (stops == 0 && errors == 0 && GetTickCount() - start < 30000) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    if (out->IsPlaying()) {
      int32_t p = out->Position();
      positionsRise = positionsRise && p >= lastPosition;
      lastPosition = p;
    }
  }
  std::printf("stops=%d\nposition=%d of %d\nrising=%d\n", stops, file->Wave()->Position(),
              file->Wave()->DataSize(), positionsRise ? 1 : 0);
  out->Close();
  return stops == 1 && errors == 0 ? 0 : 1;
}
