// The control pipe server of CUpdaterApp: the thread that serves
// "\\.\Pipe\CU_" + CacheName and hands each message to the job as its new
// relaunch parameter, and how the application object starts and stops it.
#include <cstdint>

#include "app/UpdaterApp.h"
#include "config/ConfigParser.h"
#include "config/Log.h"
#include "config/LogText.h"
#include "job/zipDownloader.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "util/Waits.h"

namespace {

constexpr size_t kPipeReadBytes = 10240;

}  // namespace

std::wstring ControlPipeName() {
    std::string cacheName;
    ConfigParser::Instance().GetValue("CacheName", cacheName);
    // The configuration hands its values out in the user's code set: decoded in
    // any other, a name outside ASCII would become one that no client looks for.
    std::wstring wide;
    if (!platform::ToWide(cacheName, platform::Codeset::Ansi, wide) || wide.size() + 1 > 512)
        wide.clear();
    return L"\\\\.\\Pipe\\CU_" + wide;
}

void CUpdaterApp::StartPipeThread() {
    stopPipe = false;
    pipeThreadFinished = false;
    try {
        pipeThread = std::thread([this] {
            ReadPipeThread(this);
            pipeThreadFinished = true;
        });
    } catch (...) {
        pipeThreadFinished = true;  // no control pipe; the run goes on without it
    }
}

void CUpdaterApp::StopPipeThread() {
    stopPipe = true;
    if (!pipeThread.joinable())
        return;
    const std::wstring name = ControlPipeName();
    while (!pipeThreadFinished) {
        // Wakes a thread that waits for a connection; it then sees the stop.
        (void)platform::CallPipeOnce(name, "ExitPipe", 1);
        platform::SleepMs(ProductWaits().pipeWakeIntervalMs);
        // A peer that connected and sends nothing keeps the single instance
        // busy, so the wake-up cannot get through: cut that read short.
        if (!pipeThreadFinished)
            CancelPipe();
    }
    pipeThread.join();
}

void CUpdaterApp::CancelPipe() {
    std::lock_guard<std::mutex> lock(pipeLock);
    if (pipeHandle)
        pipeHandle->Cancel();
}

bool CUpdaterApp::ReadPipeThreadImpl() {
    while (!stopPipe) {
        {
            std::lock_guard<std::mutex> lock(pipeLock);
            pipeHandle.reset();  // the previous cycle's client sees the pipe broken
            pipeHandle = platform::PipeServer::Create(ControlPipeName());
            if (!pipeHandle)
                break;
        }
        // Only this thread replaces pipeHandle, so it may use it unlocked here.
        if (pipeHandle->WaitForConnection()) {
            if (stopPipe)
                break;
            std::string message;
            if (pipeHandle->Read(message, kPipeReadBytes)) {
                size_t nul = message.find('\0');
                if (nul != std::string::npos)
                    message.resize(nul);
                LOG(INFO) << "read pipe buffer: " << LogEscaped(message);
                std::shared_ptr<ZipDownloader> current = CurrentJob();
                if (!message.empty() && current)
                    current->SetPageCallParam(message);
            }
        }
    }
    std::lock_guard<std::mutex> lock(pipeLock);
    pipeHandle.reset();
    return true;
}

unsigned ReadPipeThread(CUpdaterApp* app) {
    app->ReadPipeThreadImpl();
    return 0;
}
