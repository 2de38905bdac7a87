// The update job's worker body: deletes the old package, stops a forced
// update's client, downloads and verifies the package, and reports the outcome
// through the callbacks, the client pipe and downloadOk.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "download/HttpDownload.h"
#include "job/workThread.h"

class Downloader : public ThreadBase {
  public:
    Downloader(const std::string& url, const std::string& md5, bool killClientFirst);
    ~Downloader() override;

    void ThreadProcMain() override;
    virtual void DoInstall() = 0;

    // A copy of the download record, both sizes read under the progress lock.
    DownloadInfo GetDownloadInfo();

    // Assigned by the window before each Start, while no worker runs.
    std::function<void(int32_t)> errorCallback;
    std::function<void()> downloadedCallback;
    // Drops both callbacks, waiting for one that is being called to return, so
    // that no callback reaches a window after this.
    void ClearCallbacks();

    std::atomic<bool> downloadOk{false};
    bool killClientFirst;
    DownloadInfo info;
    std::shared_ptr<CHttpDownload> engine;

  protected:
    // Asks a running worker to stop (the engine ends its run with -7) and joins
    // it; the callbacks are dropped first. Safe to call more than once.
    void StopWorker();

  private:
    void CallError(int32_t code);
    void CallDownloaded();
    std::mutex callbackLock;
};
