#include "config/InitLog.h"

#include <cstdio>
#include <ctime>

#include "config/ConfigParser.h"
#include "config/Log.h"
#include "config/LogSink.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace {

std::string g_logFile;

// CacheName becomes one folder name: a separator or a dot-only name in it would
// reach outside the log tree, so those are written escaped.
std::string FolderComponent(const std::string& name) {
    if (name == ".")
        return "%2E";
    if (name == "..")
        return "%2E%2E";
    std::string out;
    for (char c : name) {
        if (c == '/')
            out += "%2F";
        else if (platform::IsPathSeparator(static_cast<unsigned char>(c)))
            out += "%5C";
        else
            out += c;
    }
    return out;
}

}  // namespace

const std::string& LogFilePath() {
    return g_logFile;
}

void InitLog() {
    // From here every line goes through our writer; until the file is open,
    // to standard output only.
    InstallLogSink();
    // Without a data folder the chain would start at the root of the file
    // system: then the run has no log file. The configuration is still created
    // here, first thing, as every later part expects.
    std::string folder = platform::LocalAppDataFolder(true);
    std::string cacheName;
    if (!ConfigParser::Instance().GetValue("CacheName", cacheName)) {
        // A missing name leaves an empty component, as the product expects.
    }
    // The value is in the user's code set; the folder path is in the form the
    // file calls take (the same bytes on POSIX, UTF-8 on Windows).
    std::wstring wideName;
    std::string nativeName;
    if (platform::ToWide(cacheName, platform::Codeset::Ansi, wideName,
                         platform::Unmappable::Escape) &&
        platform::FromWide(wideName, platform::Codeset::Native, nativeName))
        cacheName = nativeName;
    if (!folder.empty()) {
        const std::string sep(1, platform::kPathSeparator);
        folder += sep + "rwmo";
        (void)platform::CreateFolder(folder);
        folder += sep + "log";
        (void)platform::CreateFolder(folder);
        folder += sep + FolderComponent(cacheName);
        (void)platform::CreateFolder(folder);
        folder += sep + "Updater";
        (void)platform::CreateFolder(folder);

        time_t now = time(nullptr);
        struct tm local {};
        (void)platform::LocalTime(now, local);
        char name[64];
        snprintf(name, sizeof name, "%c%04d-%02d-%02d_%02d-%02d-%02d.log", platform::kPathSeparator,
                 local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                 local.tm_sec);
        g_logFile = folder + name;
    }

    // The library keeps no file of its own (it would open the name itself, links
    // and all): lines reach the file through the writer installed above.
    el::Configurations conf;
    conf.setToDefault();
    conf.setGlobally(el::ConfigurationType::ToFile, "false");
    el::Logger* logger = el::Loggers::getLogger("default", true);
    if (logger)
        el::Loggers::reconfigureLogger(logger, conf);
    el::Loggers::reconfigureAllLoggers(el::ConfigurationType::Format,
                                       "%datetime|%fbase|%line|%level : %msg");
    if (g_logFile.empty()) {
        LOG(INFO) << "no folder for the log file: logging to standard output only";
    } else if (!OpenLogSinkFile(g_logFile)) {
        // A link, a FIFO or a file of someone else at the name, or no folder for it.
        LOG(ERROR) << "log file not opened: " << g_logFile;
        g_logFile.clear();
    }
}
