#include "platform/Pipe.h"

#include <windows.h>
#include <sddl.h>

#include "platform/Clock.h"
#include "platform/Text.h"
#include "platform/win32/Native.h"

// The system's named pipes. Only this user may open an instance: it is created
// with an access list that names this user alone, and each client that
// connects is checked again by the user its process runs as (the check covers
// a client that reaches the pipe by a right an administrator granted). A client
// in turn talks only to a server process of its own user, and lets the server
// identify it but never act as it.

namespace platform {

namespace {

constexpr DWORD kDefaultTimeoutMs = 1000;
constexpr DWORD kWriteLimitMs = 1000;

// Whether the path has the pipe prefix (in any case) and a name after it.
bool IsPipePath(const std::wstring& path) {
    static const wchar_t kPrefix[] = L"\\\\.\\pipe\\";
    const size_t prefixLen = sizeof kPrefix / sizeof kPrefix[0] - 1;
    if (path.size() <= prefixLen || path.find(L'\0') != std::wstring::npos)
        return false;
    for (size_t i = 0; i < prefixLen; ++i) {
        wchar_t c = path[i];
        if (c >= L'A' && c <= L'Z')
            c = c - L'A' + L'a';
        if (c != kPrefix[i])
            return false;
    }
    return true;
}

// Security attributes that grant this user, and only this user, the pipe; the
// handle is not inheritable.
class OwnerOnly {
  public:
    OwnerOnly() {
        const std::wstring& sid = win32::OwnUserSidText();
        if (sid.empty())
            return;
        std::wstring sddl = L"D:P(A;;GA;;;" + sid + L")";
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                  &sd_, nullptr))
            sd_ = nullptr;
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = sd_;
        attributes_.bInheritHandle = FALSE;
    }
    ~OwnerOnly() {
        if (sd_)
            LocalFree(sd_);
    }
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;
    SECURITY_ATTRIBUTES* get() { return sd_ ? &attributes_ : nullptr; }

  private:
    PSECURITY_DESCRIPTOR sd_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

// The access list already keeps other users out; this second look goes by the
// user of the client's process. A process that has ended already (it wrote and
// left) cannot be looked at and is taken as the access list let it in.
bool ClientIsUs(HANDLE pipe) {
    ULONG pid = 0;
    if (!GetNamedPipeClientProcessId(pipe, &pid))
        return true;
    if (pid == GetCurrentProcessId())
        return true;
    win32::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid())
        return GetLastError() == ERROR_INVALID_PARAMETER;
    return win32::ProcessRunsAsUs(process.get());
}

bool ServerIsUs(HANDLE pipe) {
    ULONG pid = 0;
    return GetNamedPipeServerProcessId(pipe, &pid) && win32::ProcessIdRunsAsUs(pid);
}

}  // namespace

std::string PipeSocketPath(const std::wstring& path) {
    // The pipe is the system's own object; its path is what a tool opens.
    return IsPipePath(path) ? win32::NativePath(path) : std::string();
}

std::unique_ptr<PipeServer> PipeServer::Create(const std::wstring& path) {
    if (!IsPipePath(path))
        return nullptr;
    OwnerOnly security;
    if (!security.get())
        return nullptr;
    std::unique_ptr<PipeServer> s(new PipeServer());
    // The first instance only: a name that another process serves already (or
    // has claimed to catch our clients) is not joined.
    const DWORD open = PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED;
    HANDLE h = CreateNamedPipeW(
        path.c_str(), open,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 0,
        kDefaultTimeoutMs, security.get());
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER) {
        // Systems that predate the flag refuse it; the access list still keeps
        // every other user out, remote ones included.
        h = CreateNamedPipeW(path.c_str(), open, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1,
                             0, 0, kDefaultTimeoutMs, security.get());
    }
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    s->pipe_ = h;
    s->cancelEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    s->ioEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!s->cancelEvent_ || !s->ioEvent_)
        return nullptr;
    return s;
}

PipeServer::~PipeServer() {
    // Closed without a disconnect: the client sees the pipe broken.
    for (void* h : {pipe_, cancelEvent_, ioEvent_}) {
        if (h)
            CloseHandle(static_cast<HANDLE>(h));
    }
}

bool PipeServer::Complete(void* overlapped, unsigned long& bytes, int timeoutMs) {
    OVERLAPPED* ov = static_cast<OVERLAPPED*>(overlapped);
    HANDLE events[2] = {static_cast<HANDLE>(ioEvent_), static_cast<HANDLE>(cancelEvent_)};
    DWORD wait = WaitForMultipleObjects(2, events, FALSE,
                                        timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    DWORD got = 0;
    if (wait == WAIT_OBJECT_0) {
        BOOL ok = GetOverlappedResult(static_cast<HANDLE>(pipe_), ov, &got, FALSE);
        bytes = got;
        return ok != 0;
    }
    // Cancelled or timed out: the operation must be over before its record and
    // buffer go away.
    CancelIoEx(static_cast<HANDLE>(pipe_), ov);
    GetOverlappedResult(static_cast<HANDLE>(pipe_), ov, &got, TRUE);
    return false;
}

bool PipeServer::WaitForConnection() {
    if (!pipe_ || connected_)
        return false;
    for (;;) {
        if (cancelled_.load())
            return false;
        OVERLAPPED ov{};
        ov.hEvent = static_cast<HANDLE>(ioEvent_);
        ResetEvent(ov.hEvent);
        bool connected = false;
        if (ConnectNamedPipe(static_cast<HANDLE>(pipe_), &ov)) {
            connected = true;
        } else {
            DWORD error = GetLastError();
            if (error == ERROR_PIPE_CONNECTED || error == ERROR_NO_DATA) {
                // A client that came between the creation and this call is a
                // client like any other, its message included; so is one
                // that has closed its end since: what it wrote is still
                // there to read, and a read of nothing fails, as a socket's
                // read at its end does.
                connected = true;
            } else if (error == ERROR_IO_PENDING) {
                unsigned long ignored = 0;
                connected = Complete(&ov, ignored, -1);
                if (!connected && cancelled_.load())
                    return false;
            } else {
                return false;
            }
        }
        if (connected && ClientIsUs(static_cast<HANDLE>(pipe_))) {
            connected_ = true;
            return true;
        }
        // A client of another user: dropped unheard, and the instance is
        // offered anew.
        DisconnectNamedPipe(static_cast<HANDLE>(pipe_));
    }
}

bool PipeServer::Read(std::string& out, size_t maxBytes, int timeoutMs) {
    out.clear();
    if (!connected_ || maxBytes == 0 || cancelled_.load())
        return false;
    std::string buffer(maxBytes, '\0');
    OVERLAPPED ov{};
    ov.hEvent = static_cast<HANDLE>(ioEvent_);
    ResetEvent(ov.hEvent);
    const DWORD want = maxBytes > (1u << 30) ? (1u << 30) : static_cast<DWORD>(maxBytes);
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(pipe_), &buffer[0], want, &got, &ov)) {
        if (GetLastError() != ERROR_IO_PENDING)
            return false;  // the client closed without sending, or the pipe broke
        unsigned long n = 0;
        if (!Complete(&ov, n, timeoutMs))
            return false;
        got = n;
    }
    if (got == 0)
        return false;
    size_t total = got;
    // Take what else has already arrived, as one read of the instance would.
    for (;;) {
        DWORD available = 0;
        if (total >= maxBytes ||
            !PeekNamedPipe(static_cast<HANDLE>(pipe_), nullptr, 0, nullptr, &available, nullptr) ||
            available == 0)
            break;
        ResetEvent(ov.hEvent);
        DWORD more = 0;
        DWORD ask = static_cast<DWORD>(std::min<size_t>(available, maxBytes - total));
        if (!ReadFile(static_cast<HANDLE>(pipe_), &buffer[total], ask, &more, &ov)) {
            unsigned long n = 0;
            if (GetLastError() != ERROR_IO_PENDING || !Complete(&ov, n, 0))
                break;
            more = n;
        }
        if (more == 0)
            break;
        total += more;
    }
    buffer.resize(total);
    out.swap(buffer);
    return true;
}

void PipeServer::Cancel() {
    cancelled_.store(true);
    if (cancelEvent_)
        SetEvent(static_cast<HANDLE>(cancelEvent_));
}

std::unique_ptr<PipeClient> PipeClient::Open(const std::wstring& path) {
    if (!IsPipePath(path))
        return nullptr;
    // No wait for a busy pipe: one whose instance is taken counts as absent.
    // The server may learn who we are, never act in our name.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT |
                               SECURITY_IDENTIFICATION,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    if (GetFileType(h) != FILE_TYPE_PIPE || !ServerIsUs(h)) {
        CloseHandle(h);
        return nullptr;
    }
    return std::unique_ptr<PipeClient>(new PipeClient(h));
}

PipeClient::~PipeClient() {
    if (handle_)
        CloseHandle(static_cast<HANDLE>(handle_));
}

bool PipeClient::Write(const std::string& bytes) {
    if (bytes.empty())
        return true;
    win32::Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event.valid())
        return false;
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    HANDLE h = static_cast<HANDLE>(handle_);
    DWORD wrote = 0;
    if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, &ov)) {
        if (GetLastError() != ERROR_IO_PENDING)
            return false;
        // A server that does not read gets about a second, then the write is
        // given up.
        if (WaitForSingleObject(event.get(), kWriteLimitMs) != WAIT_OBJECT_0)
            CancelIoEx(h, &ov);
        if (!GetOverlappedResult(h, &ov, &wrote, TRUE))
            return false;
    }
    return wrote == bytes.size();
}

bool CallPipeOnce(const std::wstring& path, const std::string& bytes, uint32_t timeoutMs) {
    uint32_t start = TickCount();
    for (;;) {
        std::unique_ptr<PipeClient> client = PipeClient::Open(path);
        if (client)
            return client->Write(bytes);
        const DWORD error = GetLastError();
        const uint32_t spent = TickCount() - start;
        if (spent >= timeoutMs)
            return false;
        if (error == ERROR_PIPE_BUSY) {
            // Wakes as soon as the instance is offered again.
            WaitNamedPipeW(path.c_str(), timeoutMs - spent);
        } else {
            SleepMs(1);
        }
    }
}

}  // namespace platform
