// UTF-8 to wide text and back, for layouts and for pango. Malformed input never
// fails: each bad byte becomes U+FFFD, so a layout with broken text still draws.
#pragma once
#include <string>

#include "dui/DuiDefs.h"

namespace dui {

DUI_API std::wstring Utf8ToWide(const char* text);
DUI_API std::string WideToUtf8(const std::wstring& text);

}  // namespace dui
