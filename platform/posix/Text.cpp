#include "platform/Text.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform {

namespace {

std::once_flag g_ansiOnce;
std::string g_ansiName;

const std::string& AnsiName() {
    std::call_once(g_ansiOnce, [] {
        const char* cs = nl_langinfo(CODESET);
        // The C and POSIX locales report plain ASCII; current runtimes take UTF-8 there.
        if (!cs || !*cs || strcmp(cs, "ANSI_X3.4-1968") == 0 || strcmp(cs, "ASCII") == 0) {
            g_ansiName = "UTF-8";
        } else {
            g_ansiName = cs;
        }
    });
    return g_ansiName;
}

// Converts a whole buffer; false on any invalid or unconvertible sequence.
bool Convert(const char* from, const char* to, const char* in, size_t inLen,
             std::vector<char>& out) {
    out.clear();
    if (inLen == 0)
        return true;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out.resize(inLen * 4 + 16);
    char* src = const_cast<char*>(in);
    size_t srcLeft = inLen;
    size_t used = 0;
    bool ok = true;
    while (srcLeft > 0) {
        char* dst = out.data() + used;
        size_t dstLeft = out.size() - used;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        used = out.size() - dstLeft;
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            ok = false;
            break;
        }
        if (r > 0) {  // irreversible conversions mean a substituted character
            ok = false;
            break;
        }
    }
    if (ok) {
        char* dst = out.data() + used;
        size_t dstLeft = out.size() - used;
        if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1))
            ok = false;
        used = out.size() - dstLeft;
    }
    iconv_close(cd);
    out.resize(ok ? used : 0);
    return ok;
}

}  // namespace

void InitProcessLocale() {
    setlocale(LC_CTYPE, "");
    AnsiName();
}

const char* CodesetName(Codeset cs) {
    switch (cs) {
        case Codeset::Ansi:
            return AnsiName().c_str();
        case Codeset::Cp936:
            return "CP936";
        case Codeset::Utf8:
            break;
    }
    return "UTF-8";
}

bool ToWide(const std::string& in, Codeset cs, std::wstring& out) {
    out.clear();
    std::vector<char> buf;
    if (!Convert(CodesetName(cs), "WCHAR_T", in.data(), in.size(), buf))
        return false;
    out.assign(reinterpret_cast<const wchar_t*>(buf.data()), buf.size() / sizeof(wchar_t));
    return true;
}

bool FromWide(const std::wstring& in, Codeset cs, std::string& out) {
    out.clear();
    std::vector<char> buf;
    if (!Convert("WCHAR_T", CodesetName(cs), reinterpret_cast<const char*>(in.data()),
                 in.size() * sizeof(wchar_t), buf))
        return false;
    out.assign(buf.data(), buf.size());
    return true;
}

}  // namespace platform
