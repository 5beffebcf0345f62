/* MMCDDA32: the CD digital-audio library and its 34 cdda_* exports.
 *
 * A caller loads MMCDDA32.DLL by name and binds the functions below with
 * GetProcAddress (the function-pointer types PFN_cdda_* say how to call
 * each one). Every export uses the standard calling convention and is
 * exported under its plain name. Results are 32-bit codes, 0 for success;
 * cdda_GetErrorText gives the text of a code. Texts are zero-terminated
 * strings in the ANSI code page.
 *
 * Addresses are audio-CD frames (sectors) of 2352 bytes, 75 per second.
 * The table of contents gives absolute addresses, which include the
 * 2-second lead-in; the sector numbers that the read calls take are those
 * addresses minus 150.
 */
#ifndef BRINDLE_MMCDDA32_H
#define BRINDLE_MMCDDA32_H

#include <stdint.h>

#if defined(_WIN32)
#define CDDA_CALL __stdcall
#else
#define CDDA_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define CDDA_INTERFACE_VERSION 0x0100

#define CDDA_SECTOR_BYTES 2352      /* one audio sector: 588 stereo 16-bit frames */
#define CDDA_FRAMES_PER_SECOND 75
#define CDDA_LEADIN_FRAMES 150      /* the 2-second lead-in before sector 0 */
#define CDDA_MAX_TRACKS 100         /* entries of the table of contents */
#define CDDA_NAME_BYTES 256         /* device name and error text buffers */

/* Results. */
#define CDDA_OK 0
#define CDDA_ERR_HANDLE 1           /* "Invalid handle" */
#define CDDA_ERR_DEVICE_ID 2        /* "Invalid device ID" */
#define CDDA_ERR_PARAM 3            /* "Invalid parameter" */
#define CDDA_ERR_NOT_OPEN 4         /* "Device not open" */
#define CDDA_ERR_OPEN 5             /* "Unable to open device" */
#define CDDA_ERR_NOT_READY 6        /* "Device not ready" */
#define CDDA_ERR_TOC 7              /* "Unable to read table of contents" */
#define CDDA_ERR_READ 8             /* "Unable to read audio data" */
#define CDDA_ERR_RANGE 9            /* "Sector out of range" */
#define CDDA_ERR_NOT_AUDIO 10       /* "Not an audio sector" */
#define CDDA_ERR_NO_COPY 11         /* "No copy in progress" */
#define CDDA_ERR_NO_DEVICES 12      /* "No CD devices found" */
#define CDDA_ERR_NOT_SUPPORTED 13   /* "Function not supported" */
#define CDDA_ERR_MEMORY 14          /* "Out of memory" */
#define CDDA_ERR_UNKNOWN 15         /* "Unknown error code" (also any other code) */
#define CDDA_ERR_IMAGE 16           /* "Unusable disc image: " and the reason of the
                                       latest refusal (drive, sheet, line and why) */

/* Drive states that cdda_GetDeviceStatus answers: the MCI mode values. */
#define CDDA_MODE_NOT_READY 524
#define CDDA_MODE_STOP 525
#define CDDA_MODE_PLAY 526
#define CDDA_MODE_SEEK 528
#define CDDA_MODE_PAUSE 529
#define CDDA_MODE_OPEN 530

/* cdda_OpenDevice modes. */
#define CDDA_OPEN_CONTROL 0         /* status and table of contents */
#define CDDA_OPEN_READ 1            /* reading audio */

/* TrackType of a table entry. */
#define CDDA_TRACK_AUDIO 1
#define CDDA_TRACK_DATA 2

#pragma pack(push, 1)
/* One track of the table of contents: 21 bytes. Times are packed MSF:
 * minute in bits 0-7, second in bits 8-15, frame in bits 16-23. */
typedef struct TMMCDTrackEntry {
  uint32_t TrackNumber;   /* 1..99 as on the disc */
  uint32_t StartMsf;      /* absolute start address, lead-in included */
  uint32_t LengthMsf;     /* length */
  uint8_t TrackType;      /* CDDA_TRACK_AUDIO or another value */
  uint8_t Reserved[8];
} TMMCDTrackEntry;

/* The table of contents that cdda_ReadTOC fills: 2104 bytes. */
typedef struct TMMCDTOC {
  int32_t Count;
  TMMCDTrackEntry Tracks[CDDA_MAX_TRACKS];
} TMMCDTOC;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(TMMCDTrackEntry) == 21, "TOC entry is 21 bytes");
static_assert(sizeof(TMMCDTOC) == 2104, "TOC is 2104 bytes");
#endif

/* The library's handle: one per cdda_Init. */
typedef struct CddaLibrary* HCDDA;

typedef uint32_t(CDDA_CALL* PFN_cdda_Version)(void);
typedef HCDDA(CDDA_CALL* PFN_cdda_Init)(int32_t* status, uint8_t* flag);
typedef int32_t(CDDA_CALL* PFN_cdda_Done)(HCDDA* handle);
typedef int32_t(CDDA_CALL* PFN_cdda_GetNumDevices)(HCDDA h);
typedef int32_t(CDDA_CALL* PFN_cdda_GetDeviceName)(HCDDA h, int32_t index, char* buffer, int32_t size);
typedef int32_t(CDDA_CALL* PFN_cdda_GetDriveLetter)(HCDDA h, int32_t index, char* letter);
typedef int32_t(CDDA_CALL* PFN_cdda_SetDeviceID)(HCDDA h, int32_t id);
typedef int32_t(CDDA_CALL* PFN_cdda_SetDeviceType)(HCDDA h, uint8_t type, int32_t reserved);
typedef int32_t(CDDA_CALL* PFN_cdda_OpenDevice)(HCDDA h, int32_t mode);
typedef int32_t(CDDA_CALL* PFN_cdda_CloseDevice)(HCDDA h);
typedef int32_t(CDDA_CALL* PFN_cdda_GetDeviceReady)(HCDDA h);
typedef int32_t(CDDA_CALL* PFN_cdda_GetDeviceStatus)(HCDDA h);
typedef int32_t(CDDA_CALL* PFN_cdda_ReadTOC)(HCDDA h, TMMCDTOC* toc);
typedef int32_t(CDDA_CALL* PFN_cdda_FreeCDText)(HCDDA h, void* text);
typedef int32_t(CDDA_CALL* PFN_cdda_LockMedia)(HCDDA h, int32_t lock);
typedef int32_t(CDDA_CALL* PFN_cdda_StopAudio)(HCDDA h);
typedef int32_t(CDDA_CALL* PFN_cdda_ReadAudio)(HCDDA h, void* buffer, int32_t sector, int32_t count);
typedef int32_t(CDDA_CALL* PFN_cdda_InitBurstCopy)(HCDDA h, int32_t blockCount, int32_t startSector, int32_t sectorCount);
typedef int32_t(CDDA_CALL* PFN_cdda_ReadAudioBurst)(HCDDA h, void* buffer);
typedef int32_t(CDDA_CALL* PFN_cdda_DoneBurstCopy)(HCDDA h);
typedef int32_t(CDDA_CALL* PFN_cdda_InitSyncCopy)(HCDDA h, int32_t blockCount, int32_t startSector, int32_t sectorCount);
typedef int32_t(CDDA_CALL* PFN_cdda_ReadAudioSync)(HCDDA h, void* buffer);
typedef int32_t(CDDA_CALL* PFN_cdda_DoneSyncCopy)(HCDDA h);
typedef int32_t(CDDA_CALL* PFN_cdda_GetErrorText)(int32_t code, char* buffer, int32_t size);
/* Present for callers that bind them; this library answers
 * CDDA_ERR_NOT_SUPPORTED. */
typedef int32_t(CDDA_CALL* PFN_cdda_GetDeviceCaps)(HCDDA h, void* caps);
typedef int32_t(CDDA_CALL* PFN_cdda_ReadCDText)(HCDDA h, void** text);
typedef int32_t(CDDA_CALL* PFN_cdda_ReadISRC)(HCDDA h, int32_t track, char* isrc);
typedef int32_t(CDDA_CALL* PFN_cdda_SetSpeed)(HCDDA h, int32_t speed);
typedef int32_t(CDDA_CALL* PFN_cdda_LoadMedia)(HCDDA h, int32_t load);
typedef int32_t(CDDA_CALL* PFN_cdda_GetPosition)(HCDDA h, uint32_t* msf);
typedef int32_t(CDDA_CALL* PFN_cdda_GetCurrentTrack)(HCDDA h, int32_t* track);
typedef int32_t(CDDA_CALL* PFN_cdda_PlayAudio)(HCDDA h, int32_t startSector, int32_t sectorCount);
typedef int32_t(CDDA_CALL* PFN_cdda_PauseAudio)(HCDDA h);
typedef int32_t(CDDA_CALL* PFN_cdda_ResumeAudio)(HCDDA h);


/* The exports themselves, for code linked with the library (its own tests
 * and the native build); programs bind them by name instead. */
uint32_t CDDA_CALL cdda_Version(void);
HCDDA CDDA_CALL cdda_Init(int32_t* status, uint8_t* flag);
int32_t CDDA_CALL cdda_Done(HCDDA* handle);
int32_t CDDA_CALL cdda_GetNumDevices(HCDDA h);
int32_t CDDA_CALL cdda_GetDeviceName(HCDDA h, int32_t index, char* buffer, int32_t size);
int32_t CDDA_CALL cdda_GetDriveLetter(HCDDA h, int32_t index, char* letter);
int32_t CDDA_CALL cdda_SetDeviceID(HCDDA h, int32_t id);
int32_t CDDA_CALL cdda_SetDeviceType(HCDDA h, uint8_t type, int32_t reserved);
int32_t CDDA_CALL cdda_OpenDevice(HCDDA h, int32_t mode);
int32_t CDDA_CALL cdda_CloseDevice(HCDDA h);
int32_t CDDA_CALL cdda_GetDeviceReady(HCDDA h);
int32_t CDDA_CALL cdda_GetDeviceStatus(HCDDA h);
int32_t CDDA_CALL cdda_ReadTOC(HCDDA h, TMMCDTOC* toc);
int32_t CDDA_CALL cdda_FreeCDText(HCDDA h, void* text);
int32_t CDDA_CALL cdda_LockMedia(HCDDA h, int32_t lock);
int32_t CDDA_CALL cdda_StopAudio(HCDDA h);
int32_t CDDA_CALL cdda_ReadAudio(HCDDA h, void* buffer, int32_t sector, int32_t count);
int32_t CDDA_CALL cdda_InitBurstCopy(HCDDA h, int32_t blockCount, int32_t startSector, int32_t sectorCount);
int32_t CDDA_CALL cdda_ReadAudioBurst(HCDDA h, void* buffer);
int32_t CDDA_CALL cdda_DoneBurstCopy(HCDDA h);
int32_t CDDA_CALL cdda_InitSyncCopy(HCDDA h, int32_t blockCount, int32_t startSector, int32_t sectorCount);
int32_t CDDA_CALL cdda_ReadAudioSync(HCDDA h, void* buffer);
int32_t CDDA_CALL cdda_DoneSyncCopy(HCDDA h);
int32_t CDDA_CALL cdda_GetErrorText(int32_t code, char* buffer, int32_t size);
int32_t CDDA_CALL cdda_GetDeviceCaps(HCDDA h, void* caps);
int32_t CDDA_CALL cdda_ReadCDText(HCDDA h, void** text);
int32_t CDDA_CALL cdda_ReadISRC(HCDDA h, int32_t track, char* isrc);
int32_t CDDA_CALL cdda_SetSpeed(HCDDA h, int32_t speed);
int32_t CDDA_CALL cdda_LoadMedia(HCDDA h, int32_t load);
int32_t CDDA_CALL cdda_GetPosition(HCDDA h, uint32_t* msf);
int32_t CDDA_CALL cdda_GetCurrentTrack(HCDDA h, int32_t* track);
int32_t CDDA_CALL cdda_PlayAudio(HCDDA h, int32_t startSector, int32_t sectorCount);
int32_t CDDA_CALL cdda_PauseAudio(HCDDA h);
int32_t CDDA_CALL cdda_ResumeAudio(HCDDA h);

#ifdef __cplusplus
}
#endif

#endif
