/*
 * Runs one package download on the worker thread, while other threads may stop it, watch its
 * progress or detach from it. ThreadProcMain deletes the old package, fetches and checks the new
 * one, then reports. Two locks split the shared state: progressMutex covers the sizes in info,
 * callbackLock the two callbacks.
 */
#include "job/Downloader.h"

#include <cstdio>

#include "client/kvtUtil.h"
#include "config/ConfigParser.h"
#include "config/Log.h"
#include "util/ExeDir.h"
#include "platform/Files.h"
#include "util/TextConv.h"

Downloader::Downloader(const std::string& url, const std::string& md5, bool killFirst,
                       const std::wstring& clientFolder)
    : killClientFirst(killFirst),
      installFolder(clientFolder),
      engine(std::make_shared<CHttpDownload>()) {
    info.url = url;
    info.md5 = md5;
    info.downloadedSize = 0;
    info.totalSize = 0;
}

// The worker must be joined here at the latest: it uses engine, info and the callbacks, which are
// already destroyed when the base destructor joins.
Downloader::~Downloader() {
    StopWorker();
}

void Downloader::StopWorker() {
    ClearCallbacks();
    // After StopByUser this stays false, so the worker still writes its pipe message while it is
    // being joined.
    if (!stoppedByUser)
        abandoned = true;
    if (Running() && engine)
        engine->stopDownload();
    JoinWorker();
}

void Downloader::ClearCallbacks() {
    SetCallbacks(nullptr, nullptr);
}

void Downloader::SetCallbacks(std::function<void(int32_t)> onError,
                              std::function<void()> onDownloaded) {
    std::lock_guard<std::mutex> lock(callbackLock);
    errorCallback = std::move(onError);
    downloadedCallback = std::move(onDownloaded);
}

void Downloader::StopByUser() {
    stoppedByUser = true;
    if (engine)
        engine->stopDownload();
}

void Downloader::CallError(int32_t code) {
    // Held during the call itself, so a callback that calls SetCallbacks or ClearCallbacks would
    // deadlock on this mutex.
    std::lock_guard<std::mutex> lock(callbackLock);
    if (errorCallback)
        errorCallback(code);
}

void Downloader::CallDownloaded() {
    std::lock_guard<std::mutex> lock(callbackLock);
    if (downloadedCallback)
        downloadedCallback();
}

DownloadInfo Downloader::GetDownloadInfo() {
    std::lock_guard<std::mutex> lock(progressMutex);
    return info;
}

void Downloader::ThreadProcMain() {
    LOG(INFO) << "download thread start";
    // An updater folder that has no narrow name would turn this into a path of
    // the current folder: then nothing is deleted.
    std::string folder = WideToNative(GetExeDir());
    if (!folder.empty())
        platform::RemoveFile(folder + "update.zip");
    if (killClientFirst)
        kvt::KillClient(installFolder);
    {
        std::lock_guard<std::mutex> lock(progressMutex);
        info.downloadedSize = 0;
        info.totalSize = 0;
    }
    int result = engine->StartDownload(info);
    // The downloaded callback tells only that the transfer ended; a negative check result still
    // leads to the error callback afterwards.
    if (result > 0) {
        CallDownloaded();
        result = engine->CheckDownloadFile(info);
    }
    if (result < 0) {
        if (!abandoned)
            kvt::WritePipeBuf(kvt::ClientPipeName(), L"msg1:0");
        CallError(result);
    } else {
        downloadOk = true;
    }
}
