#include "config/InitLog.h"

#include <cstdio>
#include <ctime>

#include "config/ConfigParser.h"
#include "config/Log.h"
#include "platform/Files.h"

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
    std::string folder = platform::LocalAppDataFolder(true);
    folder += "/rwmo";
    platform::CreateFolder(folder);
    folder += "/log";
    platform::CreateFolder(folder);
    std::string cacheName;
    if (!ConfigParser::Instance().GetValue("CacheName", cacheName)) {
        // A missing name leaves an empty component, as the product expects.
    }
    folder += "/" + FolderComponent(cacheName);
    platform::CreateFolder(folder);
    folder += "/Updater";
    platform::CreateFolder(folder);

    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char name[64];
    snprintf(name, sizeof name, "/%04d-%02d-%02d_%02d-%02d-%02d.log", local.tm_year + 1900,
             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    g_logFile = folder + name;
    // The library would create the file with the default mode; the log is private.
    platform::CreateFileIfMissing(g_logFile, 0600);

    el::Configurations conf;
    conf.setToDefault();
    const el::Level levels[] = {el::Level::Trace, el::Level::Debug,   el::Level::Fatal,
                                el::Level::Error, el::Level::Warning, el::Level::Verbose,
                                el::Level::Info};
    for (el::Level level : levels)
        conf.set(level, el::ConfigurationType::Filename, g_logFile);
    el::Logger* logger = el::Loggers::getLogger("default", true);
    if (logger)
        el::Loggers::reconfigureLogger(logger, conf);
    el::Loggers::reconfigureAllLoggers(el::ConfigurationType::Format,
                                       "%datetime|%fbase|%line|%level : %msg");
}
