// A Simple MAPI provider for the tests that sends nothing: each
// MAPISendMail call is appended as one line to the file that the variable
// BRINDLE_MAPI_RECORD names,
//   flags <hex> files <n> path <path> name <name>
// (one "path ... name ..." pair per attachment), and answered with the value
// of BRINDLE_MAPI_ANSWER (0, success, when it is not set). The system's
// mapi32 hands the letters to it when it is the default mail client's
// library ("DLLPath" of the client under HKLM\SOFTWARE\Clients\Mail), as
// the tests' wine prefix and scripts/run register it. It lives in the test
// doubles' folder: beside the programs it would be loaded in place of the
// system's mapi32 and answer success for mail that never went.
#include <windows.h>
#include <mapi.h>

#include <stdio.h>
#include <stdlib.h>

extern "C" ULONG WINAPI MAPISendMail(LHANDLE, ULONG_PTR, lpMapiMessage message, FLAGS flags, ULONG) {
  char record[MAX_PATH * 2];
  if (GetEnvironmentVariableA("BRINDLE_MAPI_RECORD", record, sizeof record) - 1 < sizeof record - 1) {
    if (FILE* f = fopen(record, "ab")) {
      fprintf(f, "flags %lx files %lu", static_cast<unsigned long>(flags),
              static_cast<unsigned long>(message ? message->nFileCount : 0));
      for (ULONG i = 0; message && i < message->nFileCount; ++i) {
        const MapiFileDesc& file = message->lpFiles[i];
        fprintf(f, " path %s name %s", file.lpszPathName ? file.lpszPathName : "",
                file.lpszFileName ? file.lpszFileName : "");
      }
      fprintf(f, "\n");
      fclose(f);
    }
  }
  char answer[16];
  if (GetEnvironmentVariableA("BRINDLE_MAPI_ANSWER", answer, sizeof answer) - 1 < sizeof answer - 1)
    return static_cast<ULONG>(strtoul(answer, nullptr, 10));
  return SUCCESS_SUCCESS;
}
