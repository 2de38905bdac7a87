/*
 * Starts, watches and ends child processes, either directly through the Windows API or by sending
 * JSON requests to a broker over loopback TCP. Child::Start makes the choice from the program name
 * and records it in hosted_, which Wait, Terminate and Kill consult to take the matching path. A
 * positive pid_ marks a child still to be collected, and it becomes -1 once its end is known.
 * RunProgram combines start, wait and output capture for a single run.
 */
#include "tests/support/Process.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/support/Sandbox.h"

// Under wine two kinds of child exist. A Windows program of ours is started with
// CreateProcessW. A program of the Linux side (nginx, openssl, the fault server
// in python) cannot be: the server broker that the test run started on the
// Linux side runs it for us, and the child's id is the broker's.

namespace testing_support {

namespace {

std::wstring Wide(const std::string& utf8) {
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
    if (utf8.empty())
        return std::wstring();
    // The first call only measures. The length is passed explicitly, so the count includes no
    // terminating zero.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
    return out;
}

// Text that the C runtime of the child reads back as it stands.
std::wstring Quoted(const std::wstring& text) {
    // Backslashes are held back until the next character is known, since the runtime treats them
    // specially only in front of a quote.
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : text) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote each backslash is doubled and one more escapes the quote: a\"b becomes
        // a\\\"b. Before any other character they stay as they are, so C:\dir keeps its single
        // one.
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

// One argument as the C runtime of the child splits it again.
std::wstring QuoteArgument(const std::wstring& arg) {
    // An empty argument must still be quoted, as "", or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    // "-key=some value" goes as -key="some value", as a client writes it: the
    // runtime reads both as the same argument, and the updater, which reads
    // its command line as one text, only the second.
    const size_t eq = arg.find(L'=');
    // Applies only if the first special character comes after the "=". In "-a b=c" the space comes
    // first, so the whole argument is quoted.
    if (arg[0] == L'-' && eq != std::wstring::npos && arg.find_first_of(L" \t\n\v\"") > eq)
        return arg.substr(0, eq + 1) + Quoted(arg.substr(eq + 1));
    return Quoted(arg);
}

// A leading slash marks a Linux path. python3 is the one program accepted by bare name.
bool IsHostProgram(const std::string& program) {
    return !program.empty() && (program[0] == '/' || program == "python3");
}

// --- the broker -------------------------------------------------------------

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The value of a number or boolean field of the broker's one-line answer.
std::string JsonField(const std::string& reply, const std::string& name) {
    // Expects exactly one space after the colon. In {"ok": true, "id": 12} the field "id" gives
    // 12, ended by the brace. A missing field gives an empty string, which atoi turns into 0.
    std::string key = "\"" + name + "\": ";
    size_t at = reply.find(key);
    if (at == std::string::npos)
        return std::string();
    at += key.size();
    size_t end = reply.find_first_of(",}", at);
    return reply.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Sends one request on a connection of its own and reads one line back. The body holds the fields
// without the outer braces, as the token is put in front of them. Returns true only if the answer
// says "ok": true; reply then holds the answer for JsonField.
bool BrokerRequest(const std::string& body, std::string& reply) {
    static WSADATA wsa;
    static bool started = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
    if (!started)
        return false;
    const char* file = getenv("UPDATER_TEST_BROKER");
    if (!file || !*file)
        return false;
    // The file holds the port and the token, separated by one space.
    std::string info = ReadFile(file);
    size_t blank = info.find(' ');
    if (blank == std::string::npos)
        return false;
    int port = std::atoi(info.substr(0, blank).c_str());
    std::string token = info.substr(blank + 1);
    // A line end left on the token would be sent as part of it.
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r'))
        token.pop_back();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<u_short>(port));
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    std::string line = "{\"token\": " + JsonString(token) + ", " + body + "}\n";
    // send may take only part of the data, so the loop continues from what was accepted and stops
    // at the first error.
    for (size_t sent = 0; ok && sent < line.size();) {
        int n = send(s, line.data() + sent, static_cast<int>(line.size() - sent), 0);
        ok = n > 0;
        sent += ok ? static_cast<size_t>(n) : 0;
    }
    reply.clear();
    char buf[4096];
    // An answer can arrive in pieces; reading ends at its newline, or when the connection closes
    // or fails.
    while (ok) {
        int n = recv(s, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        reply.append(buf, static_cast<size_t>(n));
        if (reply.find('\n') != std::string::npos)
            break;
    }
    closesocket(s);
    return ok && JsonField(reply, "ok") == "true";
}

}  // namespace

// The code that Kill hands to TerminateProcess.
int KilledExitCode() {
    return 9;
}

// Windows keeps all 32 bits of an exit code, so 0xFFFFFFFF turns back into -1 in Wait.
int MinusOneExitCode() {
    return -1;
}

UnreadPipe::UnreadPipe(Kind kind) {
    if (_pipe(fds_, 4096, _O_BINARY | _O_NOINHERIT) != 0) {
        fds_[0] = fds_[1] = -1;
        return;
    }
    if (kind == Kind::Broken) {
        _close(fds_[0]);
        fds_[0] = -1;
        return;
    }
    // Filled without waiting, then back to waiting writes, as a child's
    // handle to it shares that mode.
    HANDLE w = reinterpret_cast<HANDLE>(_get_osfhandle(fds_[1]));
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    SetNamedPipeHandleState(w, &mode, nullptr, nullptr);
    char block[4096] = {};
    DWORD wrote = 0;
    // Stops when the pipe takes no more, so the next write to it has to wait for a reader.
    while (::WriteFile(w, block, sizeof block, &wrote, nullptr) && wrote > 0) {
    }
    mode = PIPE_READMODE_BYTE | PIPE_WAIT;
    SetNamedPipeHandleState(w, &mode, nullptr, nullptr);
}

UnreadPipe::~UnreadPipe() {
    for (int fd : fds_)
        if (fd >= 0)
            _close(fd);
}

// This and RunForkedAs answer -1 without doing anything; the body passed to the latter is not run.
long SessionOf(long) {
    return -1;
}

int RunForkedAs(unsigned, const std::function<int()>&) {
    return -1;
}

std::string HostPath(const std::string& path) {
    // Wine shows the Linux root as drive Z:.
    if (path.size() >= 3 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':' &&
        (path[2] == '/' || path[2] == '\\')) {
        // Drops the drive and turns the slashes: Z:\tmp\a.txt becomes /tmp/a.txt. Paths on other
        // drives are returned unchanged.
        std::string out = path.substr(2);
        for (char& c : out)
            if (c == '\\')
                c = '/';
        return out;
    }
    return path;
}

Child::~Child() {
    if (pid_ > 0)
        Kill();
}

// Returns true once the child is running. A hosted program gets only its arguments and output
// file; cwd, extraEnv and streams apply to Windows programs alone.
bool Child::Start(const std::vector<std::string>& argv, const std::string& cwd,
                  const std::string& outputFile, const std::vector<std::string>& extraEnv,
                  const ChildStreams& streams) {
    if (argv.empty())
        return false;
    if (IsHostProgram(argv[0])) {
        std::string list;
        // Every argument goes through HostPath, since the Linux side does not know drive Z:.
        for (const std::string& a : argv)
            list += (list.empty() ? "" : ", ") + JsonString(HostPath(a));
        std::string reply;
        std::string out = outputFile.empty() ? std::string() : HostPath(outputFile);
        if (!BrokerRequest(
                "\"op\": \"start\", \"argv\": [" + list + "], \"out\": " + JsonString(out), reply))
            return false;
        pid_ = std::atoi(JsonField(reply, "id").c_str());
        hosted_ = true;
        // An answer without an id reads as 0 and counts as a failed start.
        return pid_ > 0;
    }

    // The environment block: ours with the extra entries in place of their names.
    std::vector<std::wstring> env;
    if (LPWCH block = GetEnvironmentStringsW()) {
        // The block is a row of zero-terminated strings that ends with an empty one.
        for (LPWCH p = block; *p; p += wcslen(p) + 1)
            env.emplace_back(p);
        FreeEnvironmentStringsW(block);
    }
    for (const std::string& add : extraEnv) {
        std::wstring wadd = Wide(add);
        std::wstring name = wadd.substr(0, wadd.find(L'='));
        for (auto it = env.begin(); it != env.end();) {
            // Windows ignores case in variable names, so "PATH=x" also replaces "Path=y". The "="
            // in the comparison protects longer names that begin alike.
            if (_wcsnicmp(it->c_str(), (name + L"=").c_str(), name.size() + 1) == 0)
                it = env.erase(it);
            else
                ++it;
        }
        // An entry without "=" only removes the variable.
        if (wadd.find(L'=') != std::wstring::npos)
            env.push_back(wadd);
    }
    std::wstring envBlock;
    for (const std::wstring& e : env) {
        envBlock += e;
        envBlock += L'\0';
    }
    // One more zero after the last entry's own marks the end of the block.
    envBlock += L'\0';

    std::wstring commandLine;
    for (const std::string& a : argv)
        commandLine += (commandLine.empty() ? L"" : L" ") + QuoteArgument(Wide(a));

    // The child can use only handles opened as inheritable, which this structure asks for.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
    HANDLE out = INVALID_HANDLE_VALUE;
    if (streams.out >= 0) {
        // A descriptor of ours: the child gets an inheritable copy of its handle.
        HANDLE own = reinterpret_cast<HANDLE>(_get_osfhandle(streams.out));
        if (own == INVALID_HANDLE_VALUE ||
            !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &out, 0, TRUE,
                             DUPLICATE_SAME_ACCESS))
            out = INVALID_HANDLE_VALUE;
    } else if (streams.out != kClosedStream) {
        std::wstring target = outputFile.empty() ? L"NUL" : Wide(outputFile);
        // Append access puts each write at the end of the file, and OPEN_ALWAYS keeps what is
        // already there.
        out = CreateFileW(target.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          &inherit, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out == INVALID_HANDLE_VALUE ? nullptr : out;
    // Unless it is closed, standard error shares the output handle, so both streams land in one
    // place in the order written.
    si.hStdError = streams.err == kClosedStream ? nullptr : si.hStdOutput;
    PROCESS_INFORMATION pi{};
    std::wstring wcwd = Wide(cwd);
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant. The Unicode flag is needed because the environment block holds wide characters.
    BOOL ok = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE,
                             CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, &envBlock[0],
                             wcwd.empty() ? nullptr : wcwd.c_str(), &si, &pi);
    // The child has its own copies by now. Keeping ours open would, for a pipe, hide the end of
    // its output from a reader.
    if (in != INVALID_HANDLE_VALUE)
        CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE)
        CloseHandle(out);
    if (!ok)
        return false;
    CloseHandle(pi.hThread);
    // The process handle stays open until Wait has read the exit code from it.
    handle_ = pi.hProcess;
    pid_ = static_cast<pid_t>(pi.dwProcessId);
    return true;
}

// Returns true when the child has ended or none is left, false on timeout. With a timeout of 0 it
// checks once, as Running needs.
bool Child::Wait(int timeoutMs) {
    if (pid_ <= 0)
        return true;
    if (hosted_) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            std::string reply;
            // A broker that does not answer or refuses counts as the end of the child, with
            // exitCode_ left as it was; otherwise the loop would ask in vain until the deadline.
            if (!BrokerRequest("\"op\": \"running\", \"id\": " + std::to_string(pid_), reply)) {
                hosted_ = false;
                pid_ = -1;
                return true;
            }
            if (JsonField(reply, "running") == "false") {
                // The exit code is taken before the stop request, which overwrites reply.
                exitCode_ = std::atoi(JsonField(reply, "exit").c_str());
                BrokerRequest("\"op\": \"stop\", \"id\": " + std::to_string(pid_), reply);
                hosted_ = false;
                pid_ = -1;
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    HANDLE process = static_cast<HANDLE>(handle_);
    if (WaitForSingleObject(process, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0)
        return false;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    exitCode_ = static_cast<int>(code);
    CloseHandle(process);
    handle_ = nullptr;
    pid_ = -1;
    return true;
}

bool Child::Running() {
    return !Wait(0);
}

// A hosted child is stopped through the broker, and its exit code comes with the answer, so a
// later Wait returns true at once. A Windows child is ended by force, as in Kill.
void Child::Terminate() {
    if (pid_ <= 0)
        return;
    if (hosted_) {
        std::string reply;
        BrokerRequest("\"op\": \"stop\", \"id\": " + std::to_string(pid_), reply);
        exitCode_ = std::atoi(JsonField(reply, "exit").c_str());
        hosted_ = false;
        pid_ = -1;
        return;
    }
    Kill();
}

void Child::Kill() {
    if (pid_ <= 0)
        return;
    if (hosted_) {
        std::string reply;
        // Signal 9 asks for a forced end, where Terminate leaves the signal to the broker.
        BrokerRequest("\"op\": \"stop\", \"id\": " + std::to_string(pid_) + ", \"signal\": 9",
                      reply);
        exitCode_ = std::atoi(JsonField(reply, "exit").c_str());
        hosted_ = false;
        pid_ = -1;
        return;
    }
    TerminateProcess(static_cast<HANDLE>(handle_), 9);
    // TerminateProcess returns before the process is gone; the wait collects the exit code and
    // closes the handle.
    Wait(10000);
}

RunResult RunProgram(const std::vector<std::string>& argv, int timeoutMs, const std::string& cwd,
                     const std::vector<std::string>& extraEnv) {
    RunResult result;
    const std::string path = MakeTempFile("updater-run");
    if (path.empty())
        return result;
    {
        // The inner block destroys the child before its output file is read and deleted.
        Child child;
        if (child.Start(argv, cwd, path, extraEnv)) {
            result.finished = child.Wait(timeoutMs);
            if (!result.finished)
                child.Kill();
            result.exitCode = child.exitCode();
        }
    }
    // A Windows program's text output ends its lines in CR LF; tests compare lines.
    const std::string raw = ReadFile(path);
    for (size_t i = 0; i < raw.size(); ++i) {
        // Only a CR directly before LF is dropped, so a lone CR survives: "a\r\r\n" becomes
        // "a\r\n".
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
            continue;
        result.output += raw[i];
    }
    DeleteFileW(Wide(path).c_str());
    return result;
}

// Runs nothing: the result is reset and false tells the caller that no terminal run took place.
bool RunOnTerminal(const std::vector<std::string>&, int, RunResult& out) {
    out = RunResult();
    return false;
}

std::vector<std::string> StandardStreamsOfAStartedProgram() {
    return {};
}

}  // namespace testing_support
