// Trevane, the mail hand-off library outside the suite: hands one file to
// the user's mail program as the attachment of a new message. Its export
// uses the platform's standard calling convention.
#ifndef BRINDLE_TREVANE_H
#define BRINDLE_TREVANE_H

#include <stdint.h>

#if defined(_WIN32)
#define TREVANE_CALL __stdcall
#else
#define TREVANE_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

// FileName: the zero-terminated full path (ANSI) of the file to attach;
// Text: the message's text (the voice mail program passes it empty).
// Answers 0 when the mail program took the message with the file attached,
// any other value when it did not (Simple MAPI's error code, or 2 when no
// mail system could be reached).
int32_t TREVANE_CALL SendIMail(const char* FileName, const char* Text);

#ifdef __cplusplus
}
#endif

#endif
