/*
 * Cuts the executable's path just after its last separator: /opt/app/run has it at index 8, so
 * nine characters, /opt/app/, remain.
 */
#include "util/ExeDir.h"

#include "platform/Files.h"
#include "util/TextConv.h"

std::wstring GetExeDir() {
    std::wstring path = NativeToWide(platform::ExecutablePath());
    size_t slash = platform::LastPathSeparator(path);
    if (slash == std::wstring::npos)
        return std::wstring();
    return path.substr(0, slash + 1);
}
