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

constexpr wchar_t kEscapeFirst = 0xDC80;
constexpr wchar_t kEscapeLast = 0xDCFF;

// An iconv descriptor that closes itself.
class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok())
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts as much of [*src, *src + *left) as it can into out (grown as
    // needed). Stops at the end, or at an element it cannot convert, with errno
    // EILSEQ or EINVAL; returns false then. Substitutions that iconv made itself
    // count as failures in *irreversible.
    bool Run(char** src, size_t* left, std::vector<char>& out, size_t& used, bool* irreversible) {
        while (*left > 0) {
            if (!Call(src, left, out, used, irreversible))
                return false;
        }
        return true;
    }

    // Writes what returns the output to its initial shift state.
    bool Finish(std::vector<char>& out, size_t& used) {
        bool irreversible = false;
        return Call(nullptr, nullptr, out, used, &irreversible);
    }

    void Reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

  private:
    // One call of iconv, repeated with more room while the output is full.
    bool Call(char** src, size_t* left, std::vector<char>& out, size_t& used, bool* irreversible) {
        for (;;) {
            if (out.size() - used < 64)
                out.resize(out.size() * 2 + 64);
            char* dst = out.data() + used;
            size_t dstLeft = out.size() - used;
            size_t r = iconv(cd_, src, left, &dst, &dstLeft);
            used = out.size() - dstLeft;
            if (r != static_cast<size_t>(-1)) {
                if (r > 0)
                    *irreversible = true;
                return true;
            }
            if (errno != E2BIG)
                return false;
        }
    }

    iconv_t cd_;
};

void AppendWide(std::vector<char>& out, size_t& used, wchar_t c) {
    if (out.size() - used < sizeof c)
        out.resize(out.size() * 2 + 64);
    memcpy(out.data() + used, &c, sizeof c);
    used += sizeof c;
}

void AppendByte(std::vector<char>& out, size_t& used, char c) {
    if (out.size() == used)
        out.resize(out.size() * 2 + 64);
    out[used++] = c;
}

}  // namespace

void InitProcessLocale() {
    setlocale(LC_CTYPE, "");
    AnsiName();
}

const char* CodesetName(Codeset cs) {
    switch (cs) {
        case Codeset::Ansi:
        case Codeset::Native:
            return AnsiName().c_str();
        case Codeset::Cp936:
            return "CP936";
        case Codeset::Utf8:
            break;
    }
    return "UTF-8";
}

bool ToWide(const std::string& in, Codeset cs, std::wstring& out, Unmappable how) {
    out.clear();
    if (in.empty())
        return true;
    Converter conv("WCHAR_T", CodesetName(cs));
    if (!conv.ok())
        return false;
    std::vector<char> buf(in.size() * sizeof(wchar_t) + 64);
    size_t used = 0;
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    bool irreversible = false;
    while (!conv.Run(&src, &left, buf, used, &irreversible)) {
        // A byte that starts no valid sequence, or a sequence cut off at the end.
        if ((errno != EILSEQ && errno != EINVAL) || how == Unmappable::Fail)
            return false;
        unsigned char byte = static_cast<unsigned char>(*src);
        if (how == Unmappable::Escape) {
            // Only bytes above 127 have an escape; a code set in which a plain
            // ASCII byte is invalid is not one a path can be written in.
            if (byte < 0x80)
                return false;
            AppendWide(buf, used, static_cast<wchar_t>(0xDC00 + byte));
        } else {
            AppendWide(buf, used, L'\uFFFD');
        }
        ++src;
        --left;
        conv.Reset();
    }
    if (!conv.Finish(buf, used) || (irreversible && how == Unmappable::Fail))
        return false;
    out.assign(reinterpret_cast<const wchar_t*>(buf.data()), used / sizeof(wchar_t));
    return true;
}

bool FromWide(const std::wstring& in, Codeset cs, std::string& out, Unmappable how) {
    out.clear();
    if (in.empty())
        return true;
    Converter conv(CodesetName(cs), "WCHAR_T");
    if (!conv.ok())
        return false;
    std::vector<char> buf(in.size() * 4 + 64);
    size_t used = 0;
    // Whole characters are handed to iconv; an escape between them is written
    // here, and one character that the code set lacks is replaced or fails all.
    size_t pos = 0;
    bool irreversible = false;
    while (pos < in.size()) {
        size_t end = pos;
        while (end < in.size() && !(in[end] >= kEscapeFirst && in[end] <= kEscapeLast))
            ++end;
        char* src = reinterpret_cast<char*>(const_cast<wchar_t*>(in.data() + pos));
        size_t left = (end - pos) * sizeof(wchar_t);
        while (!conv.Run(&src, &left, buf, used, &irreversible)) {
            if (errno != EILSEQ || how == Unmappable::Fail)
                return false;
            AppendByte(buf, used, '?');
            src += sizeof(wchar_t);
            left -= sizeof(wchar_t);
            conv.Reset();
        }
        for (; end < in.size() && in[end] >= kEscapeFirst && in[end] <= kEscapeLast; ++end) {
            if (!conv.Finish(buf, used))  // back to the initial shift state first
                return false;
            AppendByte(buf, used, static_cast<char>(in[end] - 0xDC00));
        }
        pos = end;
    }
    if (!conv.Finish(buf, used) || (irreversible && how == Unmappable::Fail))
        return false;
    out.assign(buf.data(), used);
    return true;
}

}  // namespace platform
