// One recording or playback run over the Windows wave devices: the two
// buffers and headers, the device handle, the coding record and the effect.
// The buffers and headers sit at fixed addresses for the library's life, at
// the largest mode's size, so that a device message that arrives after its
// run has ended still names memory of ours, which the checks then refuse.
#pragma once

#include <stdint.h>
#include <windows.h>
#include <mmsystem.h>

#include "Vosker6.h"
#include "voice_effect.h"
#include "voicecodec.h"

namespace waveio {

// The wave device functions a run calls; the library binds winmm's, tests
// may put failing ones in their place.
struct WaveDevices {
  UINT(WINAPI* OutGetNumDevs)(void);
  MMRESULT(WINAPI* OutOpen)(LPHWAVEOUT, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD);
  MMRESULT(WINAPI* OutPrepareHeader)(HWAVEOUT, LPWAVEHDR, UINT);
  MMRESULT(WINAPI* OutUnprepareHeader)(HWAVEOUT, LPWAVEHDR, UINT);
  MMRESULT(WINAPI* OutWrite)(HWAVEOUT, LPWAVEHDR, UINT);
  MMRESULT(WINAPI* OutReset)(HWAVEOUT);
  MMRESULT(WINAPI* OutClose)(HWAVEOUT);
  UINT(WINAPI* InGetNumDevs)(void);
  MMRESULT(WINAPI* InOpen)(LPHWAVEIN, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD);
  MMRESULT(WINAPI* InPrepareHeader)(HWAVEIN, LPWAVEHDR, UINT);
  MMRESULT(WINAPI* InUnprepareHeader)(HWAVEIN, LPWAVEHDR, UINT);
  MMRESULT(WINAPI* InAddBuffer)(HWAVEIN, LPWAVEHDR, UINT);
  MMRESULT(WINAPI* InStart)(HWAVEIN);
  MMRESULT(WINAPI* InReset)(HWAVEIN);
  MMRESULT(WINAPI* InClose)(HWAVEIN);
};

// The codec front's functions a run calls (Vosker6's, or a test's).
struct CodecFront {
  int32_t(VOICE_CDECL* InitializeDecoder)(void);
  int32_t(VOICE_CDECL* Decode)(AudioCodingBuffer*);
  int32_t(VOICE_CDECL* SetEncoderQuality)(int32_t);
  int32_t(VOICE_CDECL* InitializeEncoder)(void);
  int32_t(VOICE_CDECL* Encode)(AudioCodingBuffer*);
};

// The winmm functions.
WaveDevices SystemWaveDevices();

// Samples and bytes of one buffer for a quality: 4080 for HQ, 2240 for SHQ,
// 5120 for SP and any other value.
uint32_t BufferSamples(uint8_t quality);

class WaveRun {
 public:
  static constexpr int kMaxSamples = VOICE_MAX_BLOCK_SAMPLES;

  WaveRun(const WaveDevices& devices, const CodecFront& codec) : dev_(devices), codec_(codec) {}

  int32_t PreWaveOut(HWND wnd, uint8_t quality, uint8_t effect_index, uint8_t level);
  int16_t* GetOutDataPtr(WAVEHDR* hdr, uint8_t quality, const void* block);
  void Effect(int16_t* samples);
  MMRESULT WaveOutPCM(WAVEHDR* hdr);
  void PostWaveOut();

#ifndef WAVEIO_PLAYBACK_ONLY
  // The recording half; the player program, which only plays, leaves it out.
  int32_t PreWaveIn(HWND wnd, uint8_t quality);
  uint8_t* GetInDataPtr(WAVEHDR* hdr, uint8_t quality);
  int16_t* GetInDataPtrOnly(WAVEHDR* hdr);
  void PostWaveIn();
#endif

  bool Playing() const { return out_ != nullptr; }
  bool Recording() const { return in_ != nullptr; }
  const WAVEHDR* Header(int i) const { return &hdr_[i]; }

 private:
  enum class Direction { kOut, kIn };
  bool Open(Direction dir, HWND wnd, uint8_t quality);
  bool PrepareHeaders(Direction dir);
  void Release(Direction dir, int prepared);
  int Own(const WAVEHDR* hdr, Direction dir) const;

  WaveDevices dev_;
  CodecFront codec_;
  HWAVEOUT out_ = nullptr;
  HWAVEIN in_ = nullptr;
  uint32_t bytes_ = 0;
  uint32_t samples_ = 0;
  int16_t buffer_[2][kMaxSamples] = {};
  WAVEHDR hdr_[2] = {};
  bool effect_applied_[2] = {false, false};
  AudioCodingBuffer coding_ = {};
  int32_t out_length_ = 0;
  uint8_t block_[VOICE_BLOCK_BYTES] = {};
  bool first_buffer_ = false;
  uint8_t run_quality_ = 0;
  VoiceEffect effect_;
};

}  // namespace waveio
