// Sorbin, the wave-file library: reads the header and sample data of a RIFF
// WAVE file, and writes 16-bit PCM WAV files whose sizes are patched when the
// writer is closed. All six exports use the platform's standard calling
// convention; handles are 0 on failure.
#ifndef BRINDLE_SORBIN_H
#define BRINDLE_SORBIN_H

#include <stdint.h>

#if defined(_WIN32)
#define SORBIN_CALL __stdcall
#else
#define SORBIN_CALL
#endif

#define SORBIN_API  // the .def file names the exports; callers bind through the import library

typedef intptr_t SorbinHandle;

#ifdef __cplusplus
extern "C" {
#endif

// Opens FileName (ANSI path) for reading only and stands at the start of its
// sample data. A file whose RIFF, "fmt " or "data" structure cannot be read is
// refused with 0. FormatTag is the format's own tag (1 for PCM), taken from
// the sub-format of an extensible header. DataBytes is the declared size of
// the sample data, cut to what the file really holds.
SORBIN_API SorbinHandle SORBIN_CALL ReadWaveHeader(const char* FileName, uint16_t* Bits,
                                                   uint16_t* Channels, uint32_t* SampleRate,
                                                   int32_t* DataBytes, uint16_t* FormatTag);
// Reads up to Bytes bytes of sample data into Buffer; answers the bytes read
// (0 at the end of the data or on an error, -1 for a bad handle or size).
SORBIN_API int32_t SORBIN_CALL ReadWaveFile(SorbinHandle Handle, void* Buffer, int32_t Bytes);
SORBIN_API int32_t SORBIN_CALL CloseReadWaveFile(SorbinHandle Handle);

// Creates (or truncates) FileName as a PCM WAV file of the given shape.
SORBIN_API SorbinHandle SORBIN_CALL WriteWaveHeader(const char* FileName, uint16_t Bits,
                                                    uint16_t Channels, uint32_t SampleRate);
// Appends Bytes bytes of sample data; answers the bytes written, which are
// fewer than Bytes only after a write error.
SORBIN_API int32_t SORBIN_CALL WriteWaveFile(SorbinHandle Handle, const void* Buffer, int32_t Bytes);
// Pads odd data, patches the RIFF and data sizes and closes the file. Answers
// 1 when every byte written so far reached the file, 0 otherwise.
SORBIN_API int32_t SORBIN_CALL CloseWriteWaveFile(SorbinHandle Handle);

#ifdef __cplusplus
}
#endif

#endif
