/*
 * Carries one update from command line to window. The pipe thread starts first, then the parsed
 * configuration becomes a job, which goes to a replaceable window runner. That thread and this one
 * share the job under jobLock, and the destructor joins the thread before it drops the job.
 */
#include "app/UpdaterApp.h"

#include "dui/UIlib.h"
#include "job/zipDownloader.h"

namespace {

WindowRunner& Runner() {
    static WindowRunner runner = &RunUpdaterWindow;
    return runner;
}

}  // namespace

void CUpdaterApp::SetWindowRunner(WindowRunner runner) {
    Runner() = std::move(runner);
}

CUpdaterApp::CUpdaterApp(void* inst) : instance(inst) {}

CUpdaterApp::~CUpdaterApp() {
    singleInstanceMutex.reset();
    StopPipeThread();
    std::lock_guard<std::mutex> lock(jobLock);
    job.reset();
}

// Returns a counted copy, so the job outlives the lock while the pipe thread uses it.
std::shared_ptr<ZipDownloader> CUpdaterApp::CurrentJob() {
    std::lock_guard<std::mutex> lock(jobLock);
    return job;
}

bool CUpdaterApp::Run(const std::wstring& cmdLine) {
    StartPipeThread();

    CPaintManagerUI::SetInstance(instance);
    CPaintManagerUI::SetResourcePath(CPaintManagerUI::GetInstancePath().GetData());
    CPaintManagerUI::SetResourceZip(102);

    ZipDwCfg cfg = parseZipConf(cmdLine);
    RecoverInstallFolder(cfg);
    // Versions 1.2 and 1.2 end the run without a job; two empty ones do not.
    if (!cfg.currentVersion.empty() && !cfg.newVersion.empty() &&
        cfg.currentVersion == cfg.newVersion) {
        return true;
    }
    std::shared_ptr<ZipDownloader> created = std::make_shared<ZipDownloader>(cfg);
    {
        std::lock_guard<std::mutex> lock(jobLock);
        job = created;
    }
    // The client's main window, when it is open, owns the updater window.
    HWND parent = FindWindowW(L"talvorkesmin", nullptr);
    Runner()(parent, cfg, created);
    return true;
}
