// Trevane over Simple MAPI: the file goes to the system's mail program in a
// new message whose window the user sees, fills in and sends.
#include "Trevane.h"

#include <windows.h>
#include <mapi.h>

namespace {

// The file part of an ANSI path; walks by characters, since a trail byte of
// a double-byte code page may be a backslash.
const char* FilePart(const char* path) {
  const char* part = path;
  for (const char* p = path; *p; p = CharNextA(p))
    if (*p == '\\' || *p == '/' || *p == ':') part = p + 1;
  return part;
}

}  // namespace

extern "C" int32_t TREVANE_CALL SendIMail(const char* FileName, const char* Text) {
  if (!FileName || !*FileName) return MAPI_E_ATTACHMENT_NOT_FOUND;
  if (GetFileAttributesA(FileName) == INVALID_FILE_ATTRIBUTES) return MAPI_E_ATTACHMENT_NOT_FOUND;
  HMODULE mapi = LoadLibraryA("mapi32.dll");
  if (!mapi) return MAPI_E_FAILURE;
  auto send = reinterpret_cast<LPMAPISENDMAIL>(reinterpret_cast<void*>(GetProcAddress(mapi, "MAPISendMail")));
  if (!send) {
    FreeLibrary(mapi);
    return MAPI_E_FAILURE;
  }
  MapiFileDesc file = {};
  file.nPosition = static_cast<ULONG>(-1);  // no place in the text
  file.lpszPathName = const_cast<char*>(FileName);
  file.lpszFileName = const_cast<char*>(FilePart(FileName));
  MapiMessage message = {};
  message.lpszNoteText = Text && *Text ? const_cast<char*>(Text) : nullptr;
  message.nFileCount = 1;
  message.lpFiles = &file;
  const ULONG result =
      send(0, reinterpret_cast<ULONG_PTR>(GetActiveWindow()), &message, MAPI_DIALOG | MAPI_LOGON_UI, 0);
  FreeLibrary(mapi);
  return result == SUCCESS_SUCCESS ? 0 : static_cast<int32_t>(result);
}
