// Cadrin6.dll: one recording or playback run per process, driven from the
// caller's window thread through the nine exports.
#include "Cadrin6.h"

#include "Vosker6.h"
#include "wave_run.h"

namespace {

// The single WaveRun behind every export, so a playback or recording begun through one export is
// the state the later exports act on.
waveio::WaveRun& Run() {
  // Built on the first call of any export and kept for the life of the process, binding the
  // system's wave devices and the Vosker6 decoder and encoder entry points once.
  static waveio::WaveRun run(waveio::SystemWaveDevices(),
                             waveio::CodecFront{InitializeAudioDecoder_A, AudioDecoding_A,
                                                SetAudioEncoderQuality_A, InitializeAudioEncoder_A,
                                                AudioEncoding_A});
  return run;
}

}  // namespace

extern "C" {

// Playback exports forward to the shared run.
int32_t __stdcall PreWaveOut(HWND Wnd, uint8_t Quality, uint8_t EffectIndex, uint8_t Level) {
  return Run().PreWaveOut(Wnd, Quality, EffectIndex, Level);
}

int16_t* __stdcall GetOutDataPtr(WAVEHDR* Hdr, uint8_t Quality, const void* Block, int32_t) {
  return Run().GetOutDataPtr(Hdr, Quality, Block);
}

void __stdcall Effect(int16_t* Samples) { Run().Effect(Samples); }

MMRESULT __stdcall WaveOutPCM(WAVEHDR* Hdr) { return Run().WaveOutPCM(Hdr); }

void __stdcall PostWaveOut(int32_t) { Run().PostWaveOut(); }

// Recording exports forward to the same object.
int32_t __stdcall PreWaveIn(HWND Wnd, uint8_t Quality) { return Run().PreWaveIn(Wnd, Quality); }

uint8_t* __stdcall GetInDataPtr(WAVEHDR* Hdr, uint8_t Quality) { return Run().GetInDataPtr(Hdr, Quality); }

int16_t* __stdcall GetInDataPtrOnly(WAVEHDR* Hdr) { return Run().GetInDataPtrOnly(Hdr); }

void __stdcall PostWaveIn(int32_t) { Run().PostWaveIn(); }

}  // extern "C"
