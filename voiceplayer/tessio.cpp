// Tessio: the player at the head of every self-playing voice file. It reads
// the header and the voice blocks from its own file and plays them in a
// small dialog, through compiled-in copies of the playback run, the codec
// front's decoding calls and the voice decoder. Everything happens on the
// dialog's thread: the wave device reports each finished buffer by message.
#include <windows.h>
#include <mmsystem.h>
#include <string.h>

#include <new>

#include "Cadrin6.h"
#include "Vosker6.h"
#include "player_header.h"
#include "resource.h"
#include "wave_run.h"

namespace {

using voiceplayer::PlayerSettings;

HINSTANCE g_instance;
wchar_t g_own_path[MAX_PATH + 1];
PlayerSettings g_settings;
uint32_t g_blocks;  // blocks fed since the start: the playing position
bool g_playing;
bool g_feeding;
HANDLE g_file = INVALID_HANDLE_VALUE;
uint8_t g_block[VOICE_BLOCK_BYTES];
HBITMAP g_play_face;
HBITMAP g_playing_face;
HBITMAP g_stop_face;
HBITMAP g_play_shown;  // the face the play button draws
HWND g_title;          // the static text "Voice Mail Player", where the focus rests

// The run's buffers and effect state are large: they live in zeroed
// storage, built at start, rather than as an initialised image in the
// program file, which has to stay small.
alignas(waveio::WaveRun) unsigned char g_run_storage[sizeof(waveio::WaveRun)];
waveio::WaveRun* g_run;

waveio::WaveRun& Run() { return *g_run; }

// Our own file, read-only and shared, so that a copy open elsewhere still plays.
HANDLE OpenOwnFile() {
  return CreateFileW(g_own_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool SeekTo(HANDLE file, uint64_t position) {
  LARGE_INTEGER to;
  to.QuadPart = LONGLONG(position);
  return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != 0;
}

// Header and length of our own file. A file that cannot be opened or is
// too short to hold the header plays as an empty recording.
void ReadVoiceHeader() {
  uint8_t header[voiceplayer::kHeaderBytes] = {};
  DWORD got = 0;
  uint64_t length = 0;
  HANDLE file = OpenOwnFile();
  if (file != INVALID_HANDLE_VALUE) {
    LARGE_INTEGER size;
    if (GetFileSizeEx(file, &size)) length = uint64_t(size.QuadPart);
    if (length > voiceplayer::kPlayerBytes && SeekTo(file, voiceplayer::kPlayerBytes) &&
        !ReadFile(file, header, sizeof header, &got, nullptr))
      got = 0;
    CloseHandle(file);
  }
  g_settings = voiceplayer::ReadPlayerSettings(header, got, length);
}

void ShowPlayTime(HWND dlg, uint32_t blocks) {
  wchar_t caption[voiceplayer::kCaptionChars];
  voiceplayer::FormatPlayCaption(voiceplayer::ElapsedSeconds(g_settings.mode, blocks), g_settings.total_seconds,
                                 caption);
  SetWindowTextW(dlg, caption);
}

// The play button draws its own face: while playing it is disabled, and a
// disabled bitmap button would grey its playing face out.
void SetPlayFace(HWND dlg, HBITMAP face) {
  g_play_shown = face;
  InvalidateRect(GetDlgItem(dlg, IDC_PLAY), nullptr, FALSE);
}

void DrawPlayButton(const DRAWITEMSTRUCT& item) {
  RECT r = item.rcItem;
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  DrawFrameControl(item.hDC, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
  BITMAP bm;
  if (g_play_shown && GetObjectW(g_play_shown, sizeof bm, &bm)) {
    HDC face = CreateCompatibleDC(item.hDC);
    HGDIOBJ before = SelectObject(face, g_play_shown);
    const int shift = pressed ? 1 : 0;
    BitBlt(item.hDC, (r.left + r.right - bm.bmWidth) / 2 + shift, (r.top + r.bottom - bm.bmHeight) / 2 + shift,
           bm.bmWidth, bm.bmHeight, face, 0, 0, SRCCOPY);
    SelectObject(face, before);
    DeleteDC(face);
  }
  if (item.itemState & ODS_FOCUS) {
    InflateRect(&r, -3, -3);
    DrawFocusRect(item.hDC, &r);
  }
}

// After a click the pressed button keeps no default frame, and the focus
// rests on the title, so that Enter and Space press nothing.
void ParkFocus(HWND dlg, int button) {
  HWND pressed = GetDlgItem(dlg, button);
  if ((GetWindowLongW(pressed, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
    SendMessageW(pressed, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  SetFocus(g_title);
}

void CloseOwnFile() {
  if (g_file != INVALID_HANDLE_VALUE) CloseHandle(g_file);
  g_file = INVALID_HANDLE_VALUE;
}

void StopPlayback(HWND dlg) {
  if (!g_playing) return;
  Run().PostWaveOut();
  CloseOwnFile();
  g_playing = false;
  g_feeding = false;
  SetPlayFace(dlg, g_play_face);
  EnableWindow(GetDlgItem(dlg, IDC_PLAY), TRUE);
}

void StartPlayback(HWND dlg) {
  if (g_playing) return;
  const int32_t result =
      Run().PreWaveOut(dlg, g_settings.mode, g_settings.effect_index, voiceplayer::EffectLevel(g_settings));
  if (result == WAVEIO_STARTED) {
    g_file = OpenOwnFile();
    if (g_file == INVALID_HANDLE_VALUE) {
      // Our own file has gone: nothing to play.
      Run().PostWaveOut();
    } else {
      SetPlayFace(dlg, g_playing_face);
      EnableWindow(GetDlgItem(dlg, IDC_PLAY), FALSE);
      // Resume one block before the last one fed.
      if (g_blocks > 0) --g_blocks;
      SeekTo(g_file, uint64_t(g_blocks) * VOICE_BLOCK_BYTES + voiceplayer::kDataOffset);
      g_feeding = true;
      g_playing = true;
    }
  } else if (result == WAVEIO_NO_DEVICE) {
    MessageBoxW(dlg, L"Can not open sound device.", L"VOZ", MB_ICONINFORMATION);
  }
  ParkFocus(dlg, IDC_PLAY);
}

// A buffer came back from the device: refill it with the next block.
void FeedBuffer(HWND dlg, WAVEHDR* hdr) {
  if (!g_feeding) {
    StopPlayback(dlg);
    return;
  }
  DWORD got = 0;
  if (!ReadFile(g_file, g_block, VOICE_BLOCK_BYTES, &got, nullptr) || got == 0) {
    // The data has ended; the buffer still playing is the last one.
    g_feeding = false;
    g_blocks = 0;
    return;
  }
  memset(g_block + got, 0, VOICE_BLOCK_BYTES - got);
  int16_t* samples = Run().GetOutDataPtr(hdr, g_settings.mode, g_block);
  if (samples == nullptr) {
    // Not a buffer of this run (a late report of an earlier one): the
    // block waits for the next buffer.
    LARGE_INTEGER back;
    back.QuadPart = -LONGLONG(got);
    SetFilePointerEx(g_file, back, nullptr, FILE_CURRENT);
    return;
  }
  ++g_blocks;
  ShowPlayTime(dlg, g_blocks);
  Run().Effect(samples);
}

void InitDialog(HWND dlg) {
  // Its id is the template's -1 as 16 bits, which GetDlgItem does not match
  // everywhere: it is the dialog's one static text.
  g_title = FindWindowExW(dlg, nullptr, L"Static", nullptr);
  g_play_face = static_cast<HBITMAP>(
      LoadImageW(g_instance, MAKEINTRESOURCEW(IDB_PLAY), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
  g_playing_face = static_cast<HBITMAP>(
      LoadImageW(g_instance, MAKEINTRESOURCEW(IDB_PLAYING), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
  g_stop_face = static_cast<HBITMAP>(
      LoadImageW(g_instance, MAKEINTRESOURCEW(IDB_STOP), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
  SetPlayFace(dlg, g_play_face);
  SendDlgItemMessageW(dlg, IDC_STOP, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(g_stop_face));
  const DWORD n = GetModuleFileNameW(nullptr, g_own_path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) g_own_path[0] = 0;
  ReadVoiceHeader();
  ShowPlayTime(dlg, 0);
  StartPlayback(dlg);
}

void Command(HWND dlg, int id) {
  switch (id) {
    case IDCANCEL:
      EndDialog(dlg, 1);
      break;
    case IDC_PLAY:
      StartPlayback(dlg);
      break;
    case IDC_STOP:
      if (g_playing) {
        StopPlayback(dlg);
      } else {
        g_blocks = 0;
        ShowPlayTime(dlg, 0);
      }
      ParkFocus(dlg, IDC_STOP);
      break;
  }
}

INT_PTR CALLBACK PlayerDlgProc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_INITDIALOG:
      InitDialog(dlg);
      return FALSE;  // the focus stays where the start of playback put it
    case WM_DRAWITEM:
      if (wparam != IDC_PLAY) return FALSE;
      DrawPlayButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      return TRUE;
    case WM_COMMAND:
      Command(dlg, LOWORD(wparam));
      return TRUE;
    case MM_WOM_DONE:
      FeedBuffer(dlg, reinterpret_cast<WAVEHDR*>(lparam));
      return TRUE;
    case WM_DESTROY:
      StopPlayback(dlg);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  g_instance = instance;
  g_run = new (g_run_storage) waveio::WaveRun(
      waveio::SystemWaveDevices(),
      waveio::CodecFront{InitializeAudioDecoder_A, AudioDecoding_A, nullptr, nullptr, nullptr});
  DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_PLAYER), nullptr, PlayerDlgProc, 0);
  return 0;
}
