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
    // installFolder is where the client's files are: another user's program
    // counts as the client only when it runs from there.
    Downloader(const std::string& url, const std::string& md5, bool killClientFirst,
               const std::wstring& installFolder);
    ~Downloader() override;

    void ThreadProcMain() override;
    virtual void DoInstall() = 0;

    // A copy of the download record, both sizes read under the progress lock.
    DownloadInfo GetDownloadInfo();

    // Assigned by the window before each Start (SetCallbacks when a worker may
    // still be finishing).
    std::function<void(int32_t)> errorCallback;
    std::function<void()> downloadedCallback;
    // Replaces both callbacks under the lock the worker calls them under.
    void SetCallbacks(std::function<void(int32_t)> onError, std::function<void()> onDownloaded);
    // Drops both callbacks, waiting for one that is being called to return, so
    // that no callback reaches a window after this.
    void ClearCallbacks();

    // The user's stop: the engine ends the run with -7, and the client hears
    // of it even when the job is torn down before the worker reports.
    void StopByUser();

    std::atomic<bool> downloadOk{false};
    bool killClientFirst;
    std::wstring installFolder;
    DownloadInfo info;
    std::shared_ptr<CHttpDownload> engine;

  protected:
    // Asks a running worker to stop (the engine ends its run with -7) and joins
    // it; the callbacks are dropped first. A run ended this way tells the client
    // nothing: whoever gave up on the job has spoken to it already. Safe to call
    // more than once.
    void StopWorker();

  private:
    void CallError(int32_t code);
    void CallDownloaded();
    std::mutex callbackLock;
    // Set once the job is being torn down without a user's stop; the worker
    // then reports nothing to the client.
    std::atomic<bool> abandoned{false};
    std::atomic<bool> stoppedByUser{false};
};
