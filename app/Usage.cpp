/*
 * Answers a command line that consists of one help or version switch, and leaves all others to the
 * caller by returning false. The help text is put together from two fixed blocks with the log
 * folder between them, because that folder depends on the user's system. Nothing is created on the
 * way: the folder is only looked up and printed.
 */
#include "app/Usage.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Files.h"
#include "util/Version.h"

namespace {

const char kUsage[] =
    "Usage: updater -url=URL -md5=DIGEST [-key=value ...]\n"
    "       updater --help | -h | --version\n"
    "\n"
    "A client application starts the updater with one command line that\n"
    "describes one update. Keys are case-insensitive; a value with blanks goes\n"
    "in double quotes; a missing key takes its default.\n"
    "\n"
    "  -url=URL                 the package (a zip archive), over HTTP or HTTPS\n"
    "  -md5=DIGEST              the package's MD5 digest, 32 hexadecimal digits\n"
    "  -signature=TEXT          the package's signature, when the product names a key\n"
    "  -pagecallparam=TEXT      the parameters the client is started again with\n"
    "  -forcedupdate=N          1 or more: a forced update (the window is modal and\n"
    "                           the package is installed); 0 (default): downloaded only\n"
    "  -clientexe=PATH          the client executable to start again (default: the\n"
    "                           folder above the updater + LaunchName)\n"
    "  -extractpath=FOLDER      where the package is installed (default: the folder\n"
    "                           two levels above the updater)\n"
    "  -version_info=OLD,NEW    the client's version and the new one; equal: no update\n"
    "  -ReleaseNotes=TEXT       the release notes shown, a line feed between lines\n"
    "  -prompt_no_update=N      carried and logged\n"
    "  -prompt_before_update=N  carried and logged\n"
    "\n"
    "Exit codes: 0 when the updater ran, whatever the update's outcome (that goes\n"
    "to the client's pipe LU_<LaunchName> as msg1:1 or msg1:0); -1 (255) when it\n"
    "did not run: no argument, another updater running, or none ending within\n"
    "10 seconds.\n"
    "\n";

// Kept apart from kUsage because the log line is printed between them; the leading line feed
// leaves a blank line after it.
const char kIntegration[] =
    "\n"
    "ProductConfig.xml beside the updater (or in its parent folder) names the\n"
    "client (ProgName, CacheName, LaunchName). How to integrate the updater with\n"
    "a client is explained in the README and docs/INTEGRATION.md.\n";

// The flush puts the text out at once instead of leaving it in the stdio buffer.
void Print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

bool PrintUsageOrVersion(int argc, char** argv) {
    // argv[0] counts too, so 2 means exactly one argument: "--help -url=x" is not answered here
    // and goes on as an ordinary run.
    if (argc != 2)
        return false;
    const char* arg = argv[1];
    if (std::strcmp(arg, "--version") == 0) {
        Print(std::string("updater ") + UpdaterVersion() + "\n");
        return true;
    }
    // The match is exact and case-sensitive, unlike the -key=value names: "--Help" gives false.
    if (std::strcmp(arg, "--help") != 0 && std::strcmp(arg, "-h") != 0)
        return false;
    // Where the log goes, found as the log set-up finds it, without making it.
    std::string data = platform::LocalAppDataFolder(false);
    // With no known folder the help still prints, showing a placeholder in the path.
    if (data.empty())
        data = "<local application data>";
    // Spelled with the system's separator, as the log set-up joins it.
    std::string folder = data;
    // With "/" as separator and data "/d", this gives /d/rwmo/log/<CacheName>/Updater. <CacheName>
    // is printed literally, since no configuration is read here.
    for (const char* part : {"rwmo", "log", "<CacheName>", "Updater"})
        folder += platform::kPathSeparator + std::string(part);
    Print(std::string(kUsage) + "Log: one file per run, in " + folder + platform::kPathSeparator +
          "\n" + kIntegration);
    return true;
}
