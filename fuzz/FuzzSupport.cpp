/*
 * Gives each fuzz target a process with its logs off and its home folders in a temporary folder, a
 * byte decoder and a common way to abort. Init changes the locale and environment of the whole
 * process, so it must run before the code under test reads either. The first call of Scratch makes
 * the folder and registers its removal; later calls return the same name.
 */
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/Log.h"
#include "dui/DuiLog.h"
#include "platform/Text.h"

namespace fuzz {

namespace {

void NoDuiLog(int, const char*, int, const char*) {}

std::string MakeScratch() {
    const char* base = std::getenv("UPDATER_FUZZ_SCRATCH");
    std::string root = base && *base                               ? base
                       : std::filesystem::is_directory("/dev/shm") ? "/dev/shm"
                                                                   : "/tmp";
    std::string pattern = root + "/updater-fuzz-XXXXXX";
    // mkdtemp writes the unique name over the six X's in place, so pattern then holds the real
    // folder, and processes sharing a root get different ones.
    if (!mkdtemp(pattern.data()))
        Fail("mkdtemp", pattern);
    return pattern;
}

void Quiet() {
    el::Configurations off;
    off.setToDefault();
    off.setGlobally(el::ConfigurationType::Enabled, "false");
    // This call silences the loggers that exist; the defaults set next cover those registered
    // later.
    el::Loggers::reconfigureAllLoggers(off);
    el::Loggers::setDefaultConfigurations(off, true);
    DuiSetLogSink(NoDuiLog);
}

void RemoveScratch() {
    std::error_code ec;
    std::filesystem::remove_all(Scratch(), ec);
}

}  // namespace

void Init() {
    // UPDATER_FUZZ_LOG=1 keeps the logs, for looking into one input.
    const char* keep = std::getenv("UPDATER_FUZZ_LOG");
    if (!(keep && *keep == '1'))
        Quiet();
    platform::InitProcessLocale();
    const std::string& s = Scratch();
    std::filesystem::create_directories(s + "/home");
    setenv("HOME", (s + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (s + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (s + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (s + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (s + "/run").c_str(), 1);
}

const std::string& Scratch() {
    // Never destroyed, so that the removal at exit still knows the name.
    static const std::string* folder = [] {
        auto* f = new std::string(MakeScratch());
        std::atexit(RemoveScratch);
        return f;
    }();
    return *folder;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Buffered bytes may be written only at close, so the stream is tested after it; an earlier
    // test could miss a full disk.
    out.close();
    if (!out)
        Fail("cannot write the scratch file", path);
}

std::wstring WideFromBytes(const uint8_t* data, size_t size) {
    std::wstring out;
    size_t i = 0;
    while (i < size) {
        const uint8_t b = data[i];
        size_t n = b < 0x80             ? 1
                   : (b & 0xE0) == 0xC0 ? 2
                   : (b & 0xF0) == 0xE0 ? 3
                   : (b & 0xF8) == 0xF0 ? 4
                                        : 0;
        uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = n != 0 && i + n <= size;
        for (size_t k = 1; ok && k < n; ++k) {
            ok = (data[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | (data[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
        static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        ok = ok && cp >= kMin[n] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        if (!ok) {
            // Only bytes from 0x80 up get here, as a smaller one always decodes. C0 AF would give
            // 0x2F, below the two-byte minimum 0x80, so C0 becomes U+DCC0 and AF, tried alone
            // next, U+DCAF.
            out += static_cast<wchar_t>(0xDC00 + b);
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(cp);
        i += n;
    }
    return out;
}

void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "FUZZ FINDING: %s %s\n", what, detail.c_str());
    std::fflush(stderr);
    // abort runs no atexit handlers, so the scratch folder stays on disk after a finding.
    std::abort();
}

}  // namespace fuzz
