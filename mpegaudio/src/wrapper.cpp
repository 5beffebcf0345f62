// The 24 exports of Ambrel32. Each checks its handle, reads Boolean and
// channel-mode arguments from the low byte of their 32-bit slot, answers
// yes/no as 0 or 1, and lets no exception out.
#include <cstring>
#include <string>

#include "ansi_text.h"
#include "handle.h"
#include "mpegaudio.h"

namespace {

using namespace ambrel;

constexpr int32_t kFalse = 0;
constexpr int32_t kTrue = 1;

bool LowByte(int32_t slot) { return (slot & 0xFF) != 0; }

// Runs `body` and turns an escaping exception into `failure`.
template <typename Body>
int32_t Guarded(int32_t failure, Body body) {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

const char* ErrorText(int32_t code) {
  switch (code) {
    case 0: return "";
    case MPEG_ERR_INIT: return "Initialization Error";
    case MPEG_ERR_HANDLE: return "Invalid Handle";
    case MPEG_ERR_PARAM: return "Invalid param";
    case MPEG_ERR_NOT_FOUND: return "File not found";
    case MPEG_ERR_NO_HEADER: return "No valid mpeg header found";
    case MPEG_ERR_ALREADY_OPEN: return "File already open";
    case MPEG_ERR_OPEN: return "Unable to open file";
    case MPEG_ERR_CLOSE: return "Unable to close file";
    case MPEG_ERR_READ: return "Unable to read from file";
    case MPEG_ERR_SEEK: return "Unable to set postion";
    case MPEG_ERR_GENERAL: return "Unknown error code";
    default: return nullptr;
  }
}

}  // namespace

extern "C" {

int32_t MPEG_CALL mpeg_Version(void) { return MPEG_INTERFACE_VERSION; }

HMPEG MPEG_CALL mpeg_Init(int32_t* ErrorCode, TMpegNotifyProc NotifyProc, void* NotifyData) {
  HMPEG h = CreateHandle(NotifyProc, NotifyData);
  if (ErrorCode != nullptr) *ErrorCode = h != nullptr ? 0 : MPEG_ERR_GENERAL;
  return h;
}

int32_t MPEG_CALL mpeg_Done(HMPEG* Handle) {
  if (Handle == nullptr || *Handle == nullptr) return MPEG_ERR_HANDLE;
  HMPEG h = *Handle;
  int32_t result = Guarded(MPEG_ERR_GENERAL, [h] {
    h->notify = nullptr;
    CloseFile(*h);
    Clear(*h);
    return 0;
  });
  DestroyHandle(h);
  *Handle = nullptr;
  return result;
}

int32_t MPEG_CALL mpeg_Clear(HMPEG Handle) {
  if (Handle == nullptr) return MPEG_ERR_HANDLE;
  return Guarded(MPEG_ERR_GENERAL, [&] {
    Clear(*Handle);
    return 0;
  });
}

int32_t MPEG_CALL mpeg_SetTrailingHeader(HMPEG Handle, int32_t Bytes) {
  if (Handle == nullptr) return MPEG_ERR_HANDLE;
  Handle->trailingBytes = Bytes > 0 ? Bytes : 0;
  return 0;
}

int32_t MPEG_CALL mpeg_SetFileName(HMPEG Handle, const char* FileName) {
  if (Handle == nullptr) return MPEG_ERR_HANDLE;
  return Guarded(MPEG_ERR_NO_HEADER,
                 [&] { return SetFileName(*Handle, FileName != nullptr ? FileName : ""); });
}

int32_t MPEG_CALL mpeg_GetFileName(HMPEG Handle, char* Buffer, int32_t MaxLen) {
  if (Handle == nullptr) return MPEG_ERR_HANDLE;
  return Guarded(0, [&] {
    CopyText(Handle->fileName, Buffer, MaxLen);
    return 0;
  });
}

int32_t MPEG_CALL mpeg_GetEmpty(HMPEG Handle) {
  return Handle == nullptr || Handle->frames <= 0 ? kTrue : kFalse;
}

int32_t MPEG_CALL mpeg_GetFileInfo(HMPEG Handle, TMpegFileInfo* Info) {
  if (Handle == nullptr) return MPEG_ERR_HANDLE;
  if (Info == nullptr) return MPEG_ERR_PARAM;
  return Guarded(MPEG_ERR_NOT_FOUND, [&] { return GetFileInfo(*Handle, *Info); });
}

int32_t MPEG_CALL mpeg_SetChannelMode(HMPEG Handle, int32_t Mode) {
  if (Handle == nullptr) return MPEG_ERR_HANDLE;
  SetChannelMode(*Handle, static_cast<uint8_t>(Mode & 0xFF));
  return 0;
}

int32_t MPEG_CALL mpeg_GetChannelMode(HMPEG Handle, TChannelMode* Mode) {
  if (Handle == nullptr) return MPEG_ERR_HANDLE;
  if (Mode == nullptr) return MPEG_ERR_PARAM;
  *Mode = Handle->requestedMode;
  return 0;
}

int32_t MPEG_CALL mpeg_SetPosition(HMPEG Handle, int32_t Frame) {
  if (Handle == nullptr) return MPEG_ERR_HANDLE;
  return Guarded(MPEG_ERR_SEEK, [&] { return SetPosition(*Handle, Frame); });
}

int32_t MPEG_CALL mpeg_GetPosition(HMPEG Handle) {
  if (Handle == nullptr) return MPEG_ERR_HANDLE;
  return Guarded(0, [&] { return GetPosition(*Handle); });
}

int32_t MPEG_CALL mpeg_OpenFile(HMPEG Handle) {
  if (Handle == nullptr) return MPEG_ERR_HANDLE;
  return Guarded(MPEG_ERR_OPEN, [&] { return OpenFile(*Handle); });
}

int32_t MPEG_CALL mpeg_CloseFile(HMPEG Handle) {
  if (Handle == nullptr) return MPEG_ERR_HANDLE;
  return Guarded(MPEG_ERR_CLOSE, [&] { return CloseFile(*Handle); });
}

int32_t MPEG_CALL mpeg_ResetFile(HMPEG Handle) {
  if (Handle == nullptr) return MPEG_ERR_HANDLE;
  return Guarded(MPEG_ERR_SEEK, [&] { return ResetFile(*Handle); });
}

int32_t MPEG_CALL mpeg_ReadDataBytes(HMPEG Handle, void* Buffer, int32_t Count) {
  if (Handle == nullptr) return MPEG_ERR_HANDLE;
  if (Buffer == nullptr && Count > 0) return MPEG_ERR_PARAM;
  return Guarded(MPEG_ERR_READ, [&] { return ReadDataBytes(*Handle, Buffer, Count); });
}

int32_t MPEG_CALL mpeg_GetDone(HMPEG Handle) {
  return Handle == nullptr || ambrel::GetDone(*Handle) ? kTrue : kFalse;
}

int32_t MPEG_CALL mpeg_GetErrorText(int32_t Code, char* Buffer, int32_t MaxLen) {
  const char* text = ErrorText(Code);
  return Guarded(MPEG_ERR_GENERAL, [&] {
    CopyText(text != nullptr ? text : ErrorText(MPEG_ERR_GENERAL), Buffer, MaxLen);
    return text != nullptr ? 0 : MPEG_ERR_GENERAL;
  });
}

int32_t MPEG_CALL mpeg_SetFileOffset(HMPEG Handle, int32_t Start, int32_t Length) {
  if (Handle == nullptr) return MPEG_ERR_HANDLE;
  Handle->startOffset = Start;
  Handle->length = Length;
  return 0;
}

int32_t MPEG_CALL mpeg_SetExactPosition(HMPEG Handle, int32_t Exact) {
  if (Handle == nullptr) return MPEG_ERR_HANDLE;
  SetExactPosition(*Handle, LowByte(Exact));
  return 0;
}

int32_t MPEG_CALL mpeg_ScanFile(HMPEG Handle, int32_t WriteScn, void* UserData,
                                TMpegScanProgress Progress) {
  if (Handle == nullptr) return MPEG_ERR_HANDLE;
  return Guarded(MPEG_ERR_NO_HEADER,
                 [&] { return ScanFile(*Handle, LowByte(WriteScn), UserData, Progress); });
}

int32_t MPEG_CALL mpeg_SetDecodeCallback(HMPEG Handle, TMpegDecodeCallback Callback,
                                         void* UserData) {
  if (Handle == nullptr) return MPEG_ERR_HANDLE;
  Handle->callback = Callback;
  Handle->callbackData = UserData;
  return 0;
}

int32_t MPEG_CALL mpeg_ReadID3Tag(HMPEG Handle, void* Dest) {
  if (Handle == nullptr || Dest == nullptr) return kFalse;
  return Guarded(kFalse, [&] {
    return ReadId3Tag(*Handle, static_cast<uint8_t*>(Dest)) ? kTrue : kFalse;
  });
}

}  // extern "C"
