// The start-up sequence: log set-up, the two named mutexes, and the application run.
#include <string>

#include "app/Entry.h"
#include "app/UpdaterApp.h"
#include "app/Usage.h"
#include "config/InitLog.h"
#include "config/Log.h"
#include "config/LogText.h"
#include "platform/Com.h"
#include "platform/Files.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "platform/Resources.h"
#include "platform/RuntimeDir.h"
#include "platform/StandardStreams.h"
#include "platform/Text.h"
#include "util/ExeDir.h"
#include "util/TextConv.h"
#include "util/Version.h"
#include "util/Waits.h"

namespace {

const char kRunLock[] = "TQNF_AutoUpdate";
const char kRunningMarker[] = "{11B0C527-BB62-4BE3-9769-26491D9845B4}";

// The text a Windows process would get as its command line. A shell hands a
// quoted value over as one argument without its quotes; quoting it again keeps
// it one value for the parser.
std::wstring CommandLineText(int argc, char** argv) {
    std::wstring text;
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = NarrowToWide(argv[i]);
        size_t eq = arg.find(L'=');
        if (!arg.empty() && arg[0] == L'-' && eq != std::wstring::npos &&
            arg.find(L' ', eq) != std::wstring::npos && arg.find(L'"') == std::wstring::npos) {
            arg = arg.substr(0, eq + 1) + L"\"" + arg.substr(eq + 1) + L"\"";
        }
        if (i > 1)
            text += L' ';
        text += arg;
    }
    return text;
}

}  // namespace

int UpdaterMain(int argc, char** argv) {
    // A person asking for help or the version gets it before any log, mutex or
    // pipe exists.
    if (PrintUsageOrVersion(argc, argv))
        return 0;
    platform::PrepareStandardStreams();
    platform::InitProcessLocale();
    InitLog();
    std::string runtimeFolder;
    if (!platform::RuntimeFolder(runtimeFolder))
        LOG(ERROR) << "no private runtime folder: running without named mutexes and pipes";
    if (!platform::ComInitialize())
        return -1;
    // The instance handle names this executable's resources (the skins, the icon)
    // for the window library.
    CUpdaterApp* app =
        new CUpdaterApp(const_cast<platform::ResourceModule*>(platform::ThisModule()));

    // Serialises updater runs; once taken it is held until the process ends.
    static std::unique_ptr<platform::NamedMutex> runLock =
        platform::NamedMutex::Create(kRunLock, false);
    platform::WaitResult waited =
        runLock ? runLock->Wait(ProductWaits().runLockMs) : platform::WaitResult::Failed;
    if (waited == platform::WaitResult::TimedOut) {
        delete app;
        return -1;
    }

    app->singleInstanceMutex = platform::NamedMutex::Open(kRunningMarker);
    if (app->singleInstanceMutex) {
        delete app;
        return -1;
    }
    app->singleInstanceMutex = platform::NamedMutex::Create(kRunningMarker, true);

    if (argc <= 1) {
        delete app;
        return -1;
    }

    // Every file the run writes, deletes or starts is named from the updater's
    // folder: without a known absolute one they would land in whatever the
    // current folder is.
    const std::wstring exeDir = GetExeDir();
    if (exeDir.empty() || !platform::IsAbsolutePath(exeDir)) {
        LOG(ERROR) << "updater folder unknown or relative ["
                   << LogEscaped(WideToNativeOrDefault(exeDir)) << "]: nothing done";
        delete app;
        return -1;
    }

    // The first line of every run that does something says which updater it is.
    LOG(INFO) << "updater version " << UpdaterVersion();
    // Where the system keeps the command line as one text (Windows), it is used
    // as it stands, every character of it.
    std::wstring commandLine;
    if (!platform::OwnCommandLine(commandLine))
        commandLine = CommandLineText(argc, argv);
    app->Run(commandLine);
    platform::ComUninitialize();
    delete app;
    return 0;
}
