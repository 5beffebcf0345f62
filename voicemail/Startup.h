// The portable parts of starting up: the hand-over payload that a second
// copy sends, and where a saved window position may put the window.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace pellori {

// The path in a hand-over message: the ANSI text before the first zero byte
// inside the cbData bytes. Nothing when the payload is missing or empty, has
// no terminating zero inside it, or the text is empty.
std::optional<std::string> HandOverPath(const void* data, size_t cbData);

// The payload for a path: its bytes and one terminating zero.
std::string HandOverPayload(const std::string& ansiPath);

// A saved position kept on the screen: at least 60 pixels of the window stay
// visible at the right and bottom edges; nothing above or left of the screen.
struct WindowPos {
  int left, top;
};
WindowPos ClampWindowPos(WindowPos saved, int screenWidth, int screenHeight);

}  // namespace pellori
