// The application object: runs one update from its command line, serves the
// control pipe while it lives, and shuts both down in order.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "dui/DuiDefs.h"
#include "job/cfg/ZipDwCfg.h"
#include "platform/NamedMutex.h"
#include "platform/Pipe.h"

class ZipDownloader;

// Runs the update window until it ends: given the parent window (or null), the
// configuration and a second reference to the job.
using WindowRunner =
    std::function<void(HWND parent, const ZipDwCfg& cfg, std::shared_ptr<ZipDownloader> job)>;

// The product's runner: builds the updater window and runs it until it ends.
void RunUpdaterWindow(HWND parent, const ZipDwCfg& cfg, std::shared_ptr<ZipDownloader> job);

class CUpdaterApp {
  public:
    explicit CUpdaterApp(void* instance);
    ~CUpdaterApp();
    CUpdaterApp(const CUpdaterApp&) = delete;
    CUpdaterApp& operator=(const CUpdaterApp&) = delete;

    // Runs the update described by the command line; always true. Call once, on
    // the thread that created the object, which becomes the user-interface thread.
    bool Run(const std::wstring& cmdLine);

    // The control pipe thread's body (ControlPipe.cpp): serves
    // "\\.\Pipe\CU_" + CacheName, one connection at a time, until stopPipe is set.
    bool ReadPipeThreadImpl();

    // Replaces what runs the window (a test harness drives the job instead).
    static void SetWindowRunner(WindowRunner runner);

    std::unique_ptr<platform::NamedMutex> singleInstanceMutex;

  private:
    std::shared_ptr<ZipDownloader> CurrentJob();
    void StartPipeThread();
    // Sets stopPipe, wakes the control pipe thread until it ends, and joins it.
    void StopPipeThread();
    void CancelPipe();

    void* instance;
    std::thread pipeThread;
    std::atomic<bool> pipeThreadFinished{true};
    std::atomic<bool> stopPipe{false};
    // pipeHandle is the pipe thread's own; the lock lets the destructor cancel a
    // read that a silent peer holds open.
    std::mutex pipeLock;
    std::unique_ptr<platform::PipeServer> pipeHandle;
    std::mutex jobLock;
    std::shared_ptr<ZipDownloader> job;
};

// "\\.\Pipe\CU_" + CacheName, read in the user's code set as the clients
// spell it (at most 511 characters, else nothing).
std::wstring ControlPipeName();

// The control pipe thread's entry: runs the application's pipe server, returns 0.
unsigned ReadPipeThread(CUpdaterApp* app);
