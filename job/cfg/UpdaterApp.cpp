// Builds ZipDwCfg from the command line (declared in ZipDwCfg.h). The file keeps
// the name UpdaterApp.cpp because its log lines carry that source name, which
// the readers of the updater's log know them by.
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <ctime>

#include "config/ConfigParser.h"
#include "config/Log.h"
#include "config/LogText.h"
#include "job/cfg/CmdLineParser.h"
#include "job/cfg/ZipDwCfg.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "util/ExeDir.h"
#include "util/TextConv.h"

namespace {

// Two lines, each "  · " and a note: several known problems fixed; performance improved.
const wchar_t kDefaultReleaseNotes[] =
    L"  \u00b7 \u4fee\u590d\u82e5\u5e72\u5df2\u77e5\u95ee\u9898\n  \u00b7 "
    L"\u63d0\u5347\u4ea7\u54c1\u6027\u80fd";

// Wide path texts name native files through the user's code set.
bool WidePathExists(const std::wstring& path) {
    if (path.empty())
        return false;
    std::string narrow = WideToNative(path);
    return !narrow.empty() && platform::PathExists(narrow);
}

// The path in double quotes, with '&' before every '"' and '&' inside it. The
// log is UTF-8: a path goes there in the native form, which keeps every
// character where the user's code set would drop or mangle one (Windows).
std::string QuotedPath(const std::wstring& path) {
    std::string narrow = WideToNative(path);
    std::string out = "\"";
    for (char c : narrow) {
        if (c == '"' || c == '&')
            out += '&';
        out += c;
    }
    out += '"';
    return out;
}

// Cuts the text before its last separator, or empties it when there is none.
std::wstring BeforeLastSlash(const std::wstring& s) {
    size_t p = platform::LastPathSeparator(s);
    return p == std::wstring::npos ? std::wstring() : s.substr(0, p);
}

// Keeps the text up to and including its last separator, or empties it.
std::wstring UpToLastSlash(const std::wstring& s) {
    size_t p = platform::LastPathSeparator(s);
    return p == std::wstring::npos ? std::wstring() : s.substr(0, p + 1);
}

void SplitVersions(const std::wstring& info, ZipDwCfg& cfg) {
    if (info.empty())
        return;
    size_t start = info.find_first_not_of(L',');
    if (start == std::wstring::npos)
        return;
    size_t comma = info.find(L',', start);
    if (comma == std::wstring::npos) {
        cfg.currentVersion = info.substr(start);
        return;
    }
    cfg.currentVersion = info.substr(start, comma - start);
    cfg.newVersion = info.substr(comma + 1);
}

void SplitLines(const std::wstring& text, std::vector<std::wstring>& lines) {
    size_t pos = 0;
    for (;;) {
        size_t lf = text.find(L'\n', pos);
        if (lf == std::wstring::npos) {
            if (pos < text.size())
                lines.push_back(text.substr(pos));
            return;
        }
        lines.push_back(text.substr(pos, lf - pos));
        pos = lf + 1;
    }
}

// LaunchName reaches the wide path in a buffer of 512. The configuration hands
// its values out in the user's code set, so that is the one to decode.
std::wstring LaunchNameWide(const std::string& value) {
    std::wstring wide;
    if (!platform::ToWide(value, platform::Codeset::Ansi, wide) || wide.size() + 1 > 512)
        return std::wstring();
    return wide;
}

}  // namespace

int32_t ParseCInt(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

ZipDwCfg parseZipConf(const std::wstring& cmdLine) {
    ZipDwCfg cfg;
    // The command line, and every value taken from it, is outside text; the
    // line shows it whole, in the log's UTF-8 (the native form).
    LOG(INFO) << "cmdline: " << LogEscaped(WideToNative(cmdLine));
    CCmdLineParser parser(cmdLine.c_str());
    std::wstring url = parser.Lookup(L"url");
    std::wstring md5 = parser.Lookup(L"md5");
    std::wstring pageCallParam = parser.Lookup(L"pagecallparam");
    std::wstring forcedUpdate = parser.Lookup(L"forcedupdate");
    std::wstring clientExe = parser.Lookup(L"clientexe");
    std::wstring extractPath = parser.Lookup(L"extractpath");
    std::wstring versionInfo = parser.Lookup(L"version_info");
    std::wstring releaseNotes = parser.Lookup(L"ReleaseNotes");
    std::wstring promptNoUpdate = parser.Lookup(L"prompt_no_update");
    std::wstring promptBeforeUpdate = parser.Lookup(L"prompt_before_update");
    std::wstring signature = parser.Lookup(L"signature");

    SplitVersions(versionInfo, cfg);
    SplitLines(releaseNotes.empty() ? std::wstring(kDefaultReleaseNotes) : releaseNotes,
               cfg.releaseNoteLines);
    cfg.promptNoUpdate = !promptNoUpdate.empty() && ParseCInt(promptNoUpdate) > 0;
    cfg.promptBeforeUpdate = promptBeforeUpdate.empty() || ParseCInt(promptBeforeUpdate) > 0;

    const std::wstring exeDir = GetExeDir();
    cfg.packageUrl = WideToNarrowOrDefault(url);
    cfg.zipPath = exeDir + L"update.zip";
    cfg.zipMd5 = WideToNarrowOrDefault(md5);
    cfg.signature = WideToNarrowOrDefault(signature);
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%" PRId64, static_cast<int64_t>(time(nullptr)));
    // The time keeps caches from answering with an older package. A URL that
    // has a query already (a signed or tokenised one) gets it as one more
    // parameter, so the values it carries stay as they were.
    cfg.packageUrl += cfg.packageUrl.find('?') == std::string::npos ? "?" : "&";
    cfg.packageUrl += stamp;
    cfg.pageCallParam = WideToNarrowOrDefault(pageCallParam);
    cfg.runLaunchExe = true;

    if (!extractPath.empty() && WidePathExists(extractPath)) {
        cfg.unzipDir = extractPath;
    } else {
        cfg.unzipDir = UpToLastSlash(BeforeLastSlash(BeforeLastSlash(exeDir)));
    }

    if (!clientExe.empty() && WidePathExists(clientExe)) {
        cfg.clientExePath = clientExe;
    } else {
        cfg.clientExePath = UpToLastSlash(BeforeLastSlash(exeDir));
        std::string launchName;
        if (ConfigParser::Instance().GetValue("LaunchName", launchName))
            cfg.clientExePath += LaunchNameWide(launchName);
    }

    cfg.forcedUpdate = ParseCInt(forcedUpdate);

    LOG(INFO) << "zipPath: " << WideToNativeOrDefault(cfg.zipPath);
    LOG(INFO) << "zipMd5: " << LogEscaped(cfg.zipMd5);
    LOG(INFO) << "client UnZip Dic: " << LogEscaped(QuotedPath(cfg.unzipDir));
    LOG(INFO) << "clientExe Path: " << LogEscaped(QuotedPath(cfg.clientExePath));
    LOG(INFO) << "prompt_before_update: " << (cfg.promptBeforeUpdate ? "1" : "0");
    LOG(INFO) << "prompt_no_update: " << (cfg.promptNoUpdate ? "1" : "0");
    return cfg;
}
