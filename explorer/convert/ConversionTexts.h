// Two texts of the conversion dialogs' era, kept with the program although
// nothing shows them.
#pragma once

namespace dovrel {

inline const wchar_t kConversionEnds[] = L"変換ﾌﾟﾛｾｽを終了します。";
inline const wchar_t kConversionDone[] = L"変換ﾌﾟﾛｾｽが正常に終了しました。";

}  // namespace dovrel
