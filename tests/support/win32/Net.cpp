/*
 * Finds, tests and reserves TCP ports on the IPv4 loopback address with Winsock. Each port
 * function first makes sure, through Started, that the library is running, and reports 0 or false
 * if it is not. Binding to port 0 makes the system choose the port, which getsockname then reads
 * back.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "tests/support/Nginx.h"

namespace testing_support {

namespace {

// The static initialiser runs WSAStartup on the first call only; later calls return the stored
// result, and Winsock stays up for the rest of the process.
bool Started() {
    static WSADATA wsa;
    static bool started = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
    return started;
}

}  // namespace

// The socket is closed before returning, so that a server can bind the port. Returns 0 on failure.
int FreeLoopbackPort() {
    if (!Started())
        return 0;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    closesocket(s);
    return port;
}

// True only if something accepts connections on the port; the probe connection is closed at once.
bool CanConnect(int port) {
    if (!Started())
        return false;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<u_short>(port));
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    closesocket(s);
    return ok;
}

// Keeps its socket open, bound without listening, so connections fail while the port stays taken.
int ClosedLoopbackPort() {
    if (!Started())
        return 0;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    return static_cast<int>(ntohs(addr.sin_port));
}

// Schannel's name check in the transfer library matches DNS names only.
std::string TlsTestHost() {
    return "localhost";
}

std::string TlsOtherHost() {
    return "127.0.0.1";
}

}  // namespace testing_support
