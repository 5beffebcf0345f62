// Cadrin6: recording and playback of voice blocks over the Windows wave
// devices at 8000 Hz, 16-bit mono, with the sixteen voice effects mixed into
// playback. Nine exports with the standard calling convention, all called
// from the window thread whose window receives the device's messages.
#ifndef BRINDLE_CADRIN6_H
#define BRINDLE_CADRIN6_H

#include <stdint.h>
#include <windows.h>
#include <mmsystem.h>

// Results of PreWaveOut and PreWaveIn.
#define WAVEIO_STARTED 0
#define WAVEIO_NO_DEVICE 5    // no device, format refused, open failed, or a run is active
#define WAVEIO_NO_BUFFERS 6   // a header could not be prepared or queued

#ifdef __cplusplus
extern "C" {
#endif

// Playback. Opens the output device with window call-back to Wnd, resets the
// decoder, prepares effect EffectIndex (0 off, 1-16) at Level (0-127) and
// queues two silent buffers of the mode's size.
int32_t __stdcall PreWaveOut(HWND Wnd, uint8_t Quality, uint8_t EffectIndex, uint8_t Level);
// Answer to MM_WOM_DONE: decodes Block into the header's buffer (silence when
// refused), queues it again and answers its samples; null for a header that
// is not a finished buffer of the current playback.
int16_t* __stdcall GetOutDataPtr(WAVEHDR* Hdr, uint8_t Quality, const void* Block, int32_t Unused);
// Applies the run's effect to one buffer's worth of samples.
void __stdcall Effect(int16_t* Samples);
// Queues the header's buffer unchanged; answers the device's result.
MMRESULT __stdcall WaveOutPCM(WAVEHDR* Hdr);
void __stdcall PostWaveOut(int32_t Unused);

// Recording. Opens the input device with window call-back to Wnd, sets and
// resets the encoder, queues two buffers and starts.
int32_t __stdcall PreWaveIn(HWND Wnd, uint8_t Quality);
// Answer to MM_WIM_DATA: encodes the header's samples into the library's
// 512-byte block (valid until the next call), hands the buffer back to the
// device and answers the block; null for a header that is not a filled
// buffer of the current recording.
uint8_t* __stdcall GetInDataPtr(WAVEHDR* Hdr, uint8_t Quality);
// The recorded samples of the header (stable until GetInDataPtr is called for it).
int16_t* __stdcall GetInDataPtrOnly(WAVEHDR* Hdr);
void __stdcall PostWaveIn(int32_t Unused);

#ifdef __cplusplus
}
#endif

#endif
