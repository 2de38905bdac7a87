#include "util/ExeDir.h"

#include "platform/Files.h"
#include "util/TextConv.h"

std::wstring GetExeDir() {
    std::wstring path = NarrowToWide(platform::ExecutablePath());
    size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos)
        return std::wstring();
    return path.substr(0, slash + 1);
}
