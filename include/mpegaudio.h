/* Ambrel32: the MPEG audio decoder library and its 24 mpeg_* exports.
 *
 * A caller loads Ambrel32.dll by name and binds the functions below with
 * GetProcAddress (the function-pointer types PFN_mpeg_* say how to call
 * each one). Every export uses the standard calling convention. Boolean
 * and TChannelMode arguments travel in 32-bit slots of which only the low
 * byte counts; yes/no results sit in the low byte of the 32-bit result.
 * Texts are zero-terminated strings in the ANSI code page.
 */
#ifndef BRINDLE_MPEGAUDIO_H
#define BRINDLE_MPEGAUDIO_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define MPEG_CALL __stdcall
#else
#define MPEG_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The interface version that mpeg_Version returns; callers refuse less. */
#define MPEG_INTERFACE_VERSION 16

/* Results: 0 success, negative an error; mpeg_GetErrorText gives the text. */
#define MPEG_ERR_INIT (-1)          /* "Initialization Error" */
#define MPEG_ERR_HANDLE (-2)        /* "Invalid Handle" */
#define MPEG_ERR_PARAM (-3)         /* "Invalid param" */
#define MPEG_ERR_NOT_FOUND (-4)     /* "File not found" */
#define MPEG_ERR_NO_HEADER (-5)     /* "No valid mpeg header found" */
#define MPEG_ERR_ALREADY_OPEN (-6)  /* "File already open" */
#define MPEG_ERR_OPEN (-7)          /* "Unable to open file" */
#define MPEG_ERR_CLOSE (-8)         /* "Unable to close file" */
#define MPEG_ERR_READ (-9)          /* "Unable to read from file" */
#define MPEG_ERR_SEEK (-10)         /* "Unable to set postion" */
#define MPEG_ERR_GENERAL (-100)     /* "Unknown error code" */

/* Output channel selection, one byte. */
typedef uint8_t TChannelMode;
enum {
  cmLeft = 0,    /* one channel: the first (left) one */
  cmRight = 1,   /* one channel: the second (right) one */
  cmBoth = 2,    /* two interleaved channels, left first; the default */
  cmDownMix = 3  /* one channel made from both */
};

/* The header's channel mode, as TMpegFileInfo.Mode reports it. */
enum {
  smStereo = 0,
  smJointStereo = 1,
  smDualChannel = 2,
  smSingleChannel = 3
};

/* What mpeg_GetFileInfo reports: a packed record of 166 bytes. */
#pragma pack(push, 1)
typedef struct TMpegFileInfo {
  uint8_t Version;       /* header version bits: 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1 */
  int32_t Layer;         /* 1, 2 or 3 */
  int32_t SampleRate;    /* MPEG-1 rate of the header's rate index: 44100, 48000, 32000 */
  int32_t PlayBackRate;  /* the true sampling rate in Hz */
  int32_t BitRate;       /* kbit/s of the current frame; 0 for variable bit rate */
  uint8_t Mode;          /* smStereo .. smSingleChannel */
  int32_t Frames;        /* frame count */
  int32_t Time;          /* total play time in milliseconds */
  double FrameTime;      /* milliseconds per frame */
  int32_t FrameSize;     /* average frame length in bytes, header included */
  uint8_t TagData[128];  /* the ID3v1 tag byte for byte, or all zero */
} TMpegFileInfo;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(TMpegFileInfo) == 166, "TMpegFileInfo crosses the DLL boundary");
static_assert(offsetof(TMpegFileInfo, Layer) == 1, "TMpegFileInfo layout");
static_assert(offsetof(TMpegFileInfo, SampleRate) == 5, "TMpegFileInfo layout");
static_assert(offsetof(TMpegFileInfo, PlayBackRate) == 9, "TMpegFileInfo layout");
static_assert(offsetof(TMpegFileInfo, BitRate) == 13, "TMpegFileInfo layout");
static_assert(offsetof(TMpegFileInfo, Mode) == 17, "TMpegFileInfo layout");
static_assert(offsetof(TMpegFileInfo, Frames) == 18, "TMpegFileInfo layout");
static_assert(offsetof(TMpegFileInfo, Time) == 22, "TMpegFileInfo layout");
static_assert(offsetof(TMpegFileInfo, FrameTime) == 26, "TMpegFileInfo layout");
static_assert(offsetof(TMpegFileInfo, FrameSize) == 34, "TMpegFileInfo layout");
static_assert(offsetof(TMpegFileInfo, TagData) == 38, "TMpegFileInfo layout");
#endif

/* A decoder handle: pointer-sized, opaque; null is never a valid handle. */
typedef struct TMpegHandle* HMPEG;

/* Called by mpeg_SetFileName after it loaded a file or cleared the handle. */
typedef void(MPEG_CALL* TMpegNotifyProc)(HMPEG Handle, void* NotifyData);
/* Called on every block of raw data before the decoder looks at it; it may
 * transform the bytes in place. */
typedef void(MPEG_CALL* TMpegDecodeCallback)(void* Buffer, int32_t Bytes, void* UserData);
/* Called by mpeg_ScanFile once per frame and once with 100 at the end. */
typedef void(MPEG_CALL* TMpegScanProgress)(int32_t Percent, void* UserData);

/* The exports, with their ordinals. Boolean and TChannelMode arguments are
 * passed as int32_t: only their low byte counts. */
int32_t MPEG_CALL mpeg_Version(void);                                                     /* 1 */
HMPEG MPEG_CALL mpeg_Init(int32_t* ErrorCode, TMpegNotifyProc NotifyProc, void* NotifyData); /* 2 */
int32_t MPEG_CALL mpeg_Done(HMPEG* Handle);                                               /* 3 */
int32_t MPEG_CALL mpeg_Clear(HMPEG Handle);                                               /* 4 */
int32_t MPEG_CALL mpeg_SetTrailingHeader(HMPEG Handle, int32_t Bytes);                    /* 5 */
int32_t MPEG_CALL mpeg_SetFileName(HMPEG Handle, const char* FileName);                   /* 6 */
int32_t MPEG_CALL mpeg_GetFileName(HMPEG Handle, char* Buffer, int32_t MaxLen);           /* 7 */
int32_t MPEG_CALL mpeg_GetEmpty(HMPEG Handle);                                            /* 8 */
int32_t MPEG_CALL mpeg_GetFileInfo(HMPEG Handle, TMpegFileInfo* Info);                    /* 9 */
int32_t MPEG_CALL mpeg_SetChannelMode(HMPEG Handle, int32_t Mode);                        /* 10 */
int32_t MPEG_CALL mpeg_GetChannelMode(HMPEG Handle, TChannelMode* Mode);                  /* 11 */
int32_t MPEG_CALL mpeg_SetPosition(HMPEG Handle, int32_t Frame);                          /* 12 */
int32_t MPEG_CALL mpeg_GetPosition(HMPEG Handle);                                         /* 13 */
int32_t MPEG_CALL mpeg_OpenFile(HMPEG Handle);                                            /* 14 */
int32_t MPEG_CALL mpeg_CloseFile(HMPEG Handle);                                           /* 15 */
int32_t MPEG_CALL mpeg_ResetFile(HMPEG Handle);                                           /* 16 */
int32_t MPEG_CALL mpeg_ReadDataBytes(HMPEG Handle, void* Buffer, int32_t Count);          /* 17 */
int32_t MPEG_CALL mpeg_GetDone(HMPEG Handle);                                             /* 18 */
int32_t MPEG_CALL mpeg_GetErrorText(int32_t Code, char* Buffer, int32_t MaxLen);          /* 19 */
int32_t MPEG_CALL mpeg_SetFileOffset(HMPEG Handle, int32_t Start, int32_t Length);        /* 20 */
int32_t MPEG_CALL mpeg_SetExactPosition(HMPEG Handle, int32_t Exact);                     /* 21 */
int32_t MPEG_CALL mpeg_ScanFile(HMPEG Handle, int32_t WriteScn, void* UserData,
                                TMpegScanProgress Progress);                              /* 22 */
int32_t MPEG_CALL mpeg_SetDecodeCallback(HMPEG Handle, TMpegDecodeCallback Callback,
                                         void* UserData);                                 /* 23 */
int32_t MPEG_CALL mpeg_ReadID3Tag(HMPEG Handle, void* Dest);                              /* 24 */

/* The same, as the pointer types a caller binds with GetProcAddress. */
typedef int32_t(MPEG_CALL* PFN_mpeg_Version)(void);
typedef HMPEG(MPEG_CALL* PFN_mpeg_Init)(int32_t*, TMpegNotifyProc, void*);
typedef int32_t(MPEG_CALL* PFN_mpeg_Done)(HMPEG*);
typedef int32_t(MPEG_CALL* PFN_mpeg_Clear)(HMPEG);
typedef int32_t(MPEG_CALL* PFN_mpeg_SetTrailingHeader)(HMPEG, int32_t);
typedef int32_t(MPEG_CALL* PFN_mpeg_SetFileName)(HMPEG, const char*);
typedef int32_t(MPEG_CALL* PFN_mpeg_GetFileName)(HMPEG, char*, int32_t);
typedef int32_t(MPEG_CALL* PFN_mpeg_GetEmpty)(HMPEG);
typedef int32_t(MPEG_CALL* PFN_mpeg_GetFileInfo)(HMPEG, TMpegFileInfo*);
typedef int32_t(MPEG_CALL* PFN_mpeg_SetChannelMode)(HMPEG, int32_t);
typedef int32_t(MPEG_CALL* PFN_mpeg_GetChannelMode)(HMPEG, TChannelMode*);
typedef int32_t(MPEG_CALL* PFN_mpeg_SetPosition)(HMPEG, int32_t);
typedef int32_t(MPEG_CALL* PFN_mpeg_GetPosition)(HMPEG);
typedef int32_t(MPEG_CALL* PFN_mpeg_OpenFile)(HMPEG);
typedef int32_t(MPEG_CALL* PFN_mpeg_CloseFile)(HMPEG);
typedef int32_t(MPEG_CALL* PFN_mpeg_ResetFile)(HMPEG);
typedef int32_t(MPEG_CALL* PFN_mpeg_ReadDataBytes)(HMPEG, void*, int32_t);
typedef int32_t(MPEG_CALL* PFN_mpeg_GetDone)(HMPEG);
typedef int32_t(MPEG_CALL* PFN_mpeg_GetErrorText)(int32_t, char*, int32_t);
typedef int32_t(MPEG_CALL* PFN_mpeg_SetFileOffset)(HMPEG, int32_t, int32_t);
typedef int32_t(MPEG_CALL* PFN_mpeg_SetExactPosition)(HMPEG, int32_t);
typedef int32_t(MPEG_CALL* PFN_mpeg_ScanFile)(HMPEG, int32_t, void*, TMpegScanProgress);
typedef int32_t(MPEG_CALL* PFN_mpeg_SetDecodeCallback)(HMPEG, TMpegDecodeCallback, void*);
typedef int32_t(MPEG_CALL* PFN_mpeg_ReadID3Tag)(HMPEG, void*);

#ifdef __cplusplus
}
#endif

#endif /* BRINDLE_MPEGAUDIO_H */
