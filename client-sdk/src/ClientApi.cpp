// The C functions of the client library over the platform layer: the command
// line and the updater's start, the two pipes, the language setting.
#include <atomic>
#include <chrono>
#include <mutex>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "client-sdk/src/CommandArgs.h"
#include "platform/Pipe.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "updater/client.h"

namespace {

const wchar_t kPipePrefix[] = L"\\\\.\\Pipe\\";
// Each message comes on a connection of its own and is a few bytes long; a
// peer that sends nothing is dropped after this.
constexpr int kMessageReadMs = 2000;
constexpr size_t kMaxMessageBytes = 65536;

// Names are bytes in the user's code set; bytes that are not valid there keep
// their value on the way through wide text, as the updater's own do.
bool Wide(const std::string& text, std::wstring& out) {
    return platform::ToWide(text, platform::Codeset::Ansi, out, platform::Unmappable::Escape);
}

bool PipePath(const char* prefix, const char* name, std::wstring& out) {
    std::wstring wide;
    if (!Wide(std::string(prefix) + name, wide))
        return false;
    out = kPipePrefix + wide;
    return true;
}

}  // namespace

struct updater_client_pipe {
    std::wstring path;
    updater_message_callback callback = nullptr;
    void* context = nullptr;
    std::atomic<bool> stop{false};
    // Set when the callback itself closes the pipe (on the serving thread).
    bool closedFromCallback = false;
    // The instance the thread waits on; replaced by the thread only, read under
    // the lock by close to cancel it.
    std::mutex lock;
    std::unique_ptr<platform::PipeServer> server;
    std::thread thread;

    void Serve() {
        while (!stop.load()) {
            platform::PipeServer* current;
            {
                std::lock_guard<std::mutex> g(lock);
                current = server.get();
            }
            if (current && current->WaitForConnection()) {
                std::string bytes;
                if (current->Read(bytes, kMaxMessageBytes, kMessageReadMs) && !stop.load())
                    callback(context, bytes.data(), bytes.size());
            }
            // A fresh instance for every connection: the updater connects once
            // per message, and a peer that is still connected is left behind.
            std::unique_lock<std::mutex> g(lock);
            server.reset();
            while (!stop.load() && !(server = platform::PipeServer::Create(path))) {
                g.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                g.lock();
            }
        }
        if (closedFromCallback) {
            // Closed by its own callback: nobody else is left to join this
            // thread or free the pipe.
            thread.detach();
            delete this;
        }
    }
};

extern "C" {

const char* updater_strerror(int code) {
    switch (code) {
        case UPDATER_OK:
            return "ok";
        case UPDATER_E_INVALID:
            return "invalid argument";
        case UPDATER_E_UNQUOTABLE:
            return "a value the updater's command line cannot carry";
        case UPDATER_E_TOO_SMALL:
            return "buffer too small";
        case UPDATER_E_PIPE_BUSY:
            return "another process serves this pipe";
        case UPDATER_E_NO_PIPE:
            return "no updater serves its control pipe";
        case UPDATER_E_SYSTEM:
            return "system failure";
        case UPDATER_E_TIMEOUT:
            return "the updater is still running";
        default:
            return "unknown result code";
    }
}

const char* updater_client_version(void) {
    return UPDATER_CLIENT_VERSION;
}

void updater_command_init(updater_command* command) {
    if (!command)
        return;
    std::memset(command, 0, sizeof *command);
    command->size = sizeof *command;
    command->prompt_before_update = 1;
}

int updater_command_check(const updater_command* command, const char** bad_key) {
    if (bad_key)
        *bad_key = nullptr;
    if (!command)
        return UPDATER_E_INVALID;
    std::vector<std::string> args;
    const char* bad = nullptr;
    int rc = updater_client::CommandArguments(*command, args, bad);
    if (bad_key)
        *bad_key = bad;
    return rc;
}

int updater_command_line(const updater_command* command, char* buffer, size_t size,
                         size_t* length) {
    if (!command || (!buffer && size > 0))
        return UPDATER_E_INVALID;
    std::vector<std::string> args;
    const char* bad = nullptr;
    int rc = updater_client::CommandArguments(*command, args, bad);
    if (rc != UPDATER_OK)
        return rc;
    // On a system where a program receives one text, this is that text; here
    // the updater joins its arguments with blanks into the same text.
    std::string text;
    for (const std::string& a : args)
        text += (text.empty() ? "" : " ") + a;
    if (length)
        *length = text.size();
    if (size < text.size() + 1)
        return UPDATER_E_TOO_SMALL;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return UPDATER_OK;
}

int updater_start(const char* updater_path, const updater_command* command, long* pid) {
    if (!updater_path || !*updater_path || !command)
        return UPDATER_E_INVALID;
    std::vector<std::string> args;
    const char* bad = nullptr;
    int rc = updater_client::CommandArguments(*command, args, bad);
    if (rc != UPDATER_OK)
        return rc;
    // An updater with no argument refuses to run; the key of the one value that
    // is always there keeps the line from ever being empty.
    std::wstring path;
    if (!Wide(updater_path, path))
        return UPDATER_E_INVALID;
    uint32_t started = 0;
    if (!platform::StartProgramWithArguments(path, args, started))
        return UPDATER_E_SYSTEM;
    if (pid)
        *pid = static_cast<long>(started);
    return UPDATER_OK;
}

int updater_wait(long pid, int timeout_ms, int* exit_code) {
    if (pid <= 0 || pid > 0x7fffffffL)
        return UPDATER_E_INVALID;
    int code = 0;
    switch (platform::WaitForStartedProgram(static_cast<uint32_t>(pid), timeout_ms, code)) {
        case platform::WaitExitResult::Ended:
            if (exit_code)
                *exit_code = code;
            return UPDATER_OK;
        case platform::WaitExitResult::Running:
            return UPDATER_E_TIMEOUT;
        default:
            return UPDATER_E_INVALID;
    }
}

int updater_client_pipe_open(const char* launch_name, updater_message_callback callback,
                             void* context, updater_client_pipe** pipe) {
    if (pipe)
        *pipe = nullptr;
    if (!launch_name || !*launch_name || !callback || !pipe)
        return UPDATER_E_INVALID;
    std::unique_ptr<updater_client_pipe> p(new (std::nothrow) updater_client_pipe);
    if (!p || !PipePath("LU_", launch_name, p->path))
        return p ? UPDATER_E_INVALID : UPDATER_E_SYSTEM;
    p->callback = callback;
    p->context = context;
    p->server = platform::PipeServer::Create(p->path);
    if (!p->server) {
        // Either another live server holds the name, or there is no private
        // runtime folder to put a pipe in.
        return platform::PipeSocketPath(p->path).empty() ? UPDATER_E_SYSTEM : UPDATER_E_PIPE_BUSY;
    }
    try {
        p->thread = std::thread(&updater_client_pipe::Serve, p.get());
    } catch (...) {
        return UPDATER_E_SYSTEM;
    }
    *pipe = p.release();
    return UPDATER_OK;
}

void updater_client_pipe_close(updater_client_pipe* pipe) {
    if (!pipe)
        return;
    pipe->stop.store(true);
    if (std::this_thread::get_id() == pipe->thread.get_id()) {
        // From the callback: the serving thread ends and frees the pipe as soon
        // as the callback returns; no further message is delivered.
        pipe->closedFromCallback = true;
        return;
    }
    {
        std::lock_guard<std::mutex> g(pipe->lock);
        if (pipe->server)
            pipe->server->Cancel();
    }
    if (pipe->thread.joinable())
        pipe->thread.join();
    delete pipe;
}

int updater_send_relaunch_parameter(const char* cache_name, const char* parameter, int timeout_ms) {
    if (!cache_name || !*cache_name || !parameter || !*parameter)
        return UPDATER_E_INVALID;
    // The updater reads one message of at most this many bytes: a longer text
    // would reach it cut short.
    if (std::strlen(parameter) > UPDATER_MAX_RELAUNCH_PARAMETER)
        return UPDATER_E_INVALID;
    std::wstring path;
    if (!PipePath("CU_", cache_name, path))
        return UPDATER_E_INVALID;
    if (platform::PipeSocketPath(path).empty())
        return UPDATER_E_SYSTEM;
    bool sent = platform::CallPipeOnce(path, parameter,
                                       static_cast<uint32_t>(timeout_ms < 0 ? 0 : timeout_ms));
    return sent ? UPDATER_OK : UPDATER_E_NO_PIPE;
}

int updater_set_language(const char* prog_name, updater_language language) {
    static const char* const kTexts[] = {"zh-CN", "en-US", "zh-HK", "ja-JP", "vi-VN", "id-ID"};
    if (!prog_name || static_cast<int>(language) < 0 || static_cast<int>(language) > 5)
        return UPDATER_E_INVALID;
    // The updater drops the last four bytes of the name (its ".exe"), whatever
    // they are; a shorter name stays whole.
    std::string name = prog_name;
    if (name.size() >= 4)
        name.resize(name.size() - 4);
    std::wstring wide;
    if (name.empty() || !Wide(name, wide))
        return UPDATER_E_INVALID;
    return platform::UserRegistryKey::WriteDefaultValue(L"SOFTWARE\\" + wide + L"\\Language",
                                                        kTexts[language])
               ? UPDATER_OK
               : UPDATER_E_SYSTEM;
}

}  // extern "C"
