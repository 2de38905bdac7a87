#include "unzip/ExtractZip.h"

extern "C" int ExtractZipToDir(const wchar_t*, const wchar_t*, int) {
    return 1;
}
