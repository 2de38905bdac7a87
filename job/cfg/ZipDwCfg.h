// The description of the one update a run performs, built from the command line
// by parseZipConf and copied by value into the job and the window.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ZipDwCfg {
    std::string packageUrl;  // the URL, "?" (or "&" after a query), and the start time in seconds
    std::wstring zipPath;    // the updater's folder + "update.zip"
    std::string zipMd5;      // the expected digest, as passed
    std::vector<std::wstring> releaseNoteLines;
    std::wstring unzipDir;       // where the package is extracted
    std::wstring clientExePath;  // the client started after installation
    bool runLaunchExe = false;
    std::string pageCallParam;  // the parameter text for the relaunch
    int32_t forcedUpdate = 0;   // 1 or more: a forced update
    std::wstring currentVersion;
    std::wstring newVersion;
    bool promptNoUpdate = false;
    bool promptBeforeUpdate = false;
    std::string signature;  // base64 signature of the package, for products that sign them
};

// Builds the update job configuration from the command-line text. Never fails:
// every missing or unusable value takes its default. Logs the six lines of the
// resulting configuration.
ZipDwCfg parseZipConf(const std::wstring& cmdLine);

// The integer value of a text as the C library's text-to-integer conversion
// reads it: leading white space, a sign, digits; 0 without digits. Saturates.
int32_t ParseCInt(const std::wstring& text);
