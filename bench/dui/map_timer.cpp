// Starts a program on the current X display and measures the time from just
// before its start to the mapping of its first top-level window of a given
// WM_CLASS class (or, when the class is set only later, the first that carries
// the program's _NET_WM_PID); then, if asked, the CPU time the program uses
// while it sits idle. The program is ended by its id afterwards.
//
// Usage: map_timer CLASS IDLE_SECONDS PROGRAM [ARGS...]
// Prints "mapped_ms <ms> cpu_ms <ms>" and, for IDLE_SECONDS > 0,
// "idle_ticks <n> hz <hz>".
// Exit status 0, or 1 when the program ended or showed nothing within 20 s.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

double NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

bool HasClass(Display* d, Window w, const char* cls) {
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint))
        return false;
    bool match = hint.res_class && std::strcmp(hint.res_class, cls) == 0;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return match;
}

bool HasPid(Display* d, Window w, pid_t pid) {
    Atom prop = XInternAtom(d, "_NET_WM_PID", True);
    if (prop == None)
        return false;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    bool match = false;
    if (XGetWindowProperty(d, w, prop, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                           &data) == Success &&
        data && n == 1 && format == 32)
        match = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data)
        XFree(data);
    return match;
}

long CpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t paren = all.rfind(')');
    if (paren == std::string::npos)
        return -1;
    std::istringstream fields(all.substr(paren + 2));
    std::string f;
    long utime = 0, stime = 0;
    // Fields after the name start at field 3 (state); utime and stime are 14 and 15.
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14)
            utime = std::atol(f.c_str());
        if (i == 15)
            stime = std::atol(f.c_str());
    }
    return utime + stime;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s CLASS IDLE_SECONDS PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const char* cls = argv[1];
    int idle = std::atoi(argv[2]);
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "map_timer: no display\n");
        return 2;
    }
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);

    double t0 = NowMs();
    pid_t pid = fork();
    if (pid == 0) {
        close(ConnectionNumber(d));
        execv(argv[3], argv + 3);
        _exit(127);
    }
    double mapped = -1;
    bool reaped = false;
    while (mapped < 0 && NowMs() - t0 < 20000) {
        while (XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == MapNotify &&
                (HasClass(d, ev.xmap.window, cls) || HasPid(d, ev.xmap.window, pid))) {
                mapped = NowMs() - t0;
                break;
            }
        }
        if (mapped >= 0)
            break;
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            reaped = true;
            break;
        }
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(d), &fds);
        timeval tv{0, 20000};
        select(ConnectionNumber(d) + 1, &fds, nullptr, nullptr, &tv);
    }
    int rc = 1;
    if (mapped >= 0) {
        // The CPU the program had used by then: less at the mercy of a busy
        // machine than the wall-clock time.
        std::printf("mapped_ms %.1f cpu_ms %ld\n", mapped,
                    CpuTicks(pid) * 1000 / sysconf(_SC_CLK_TCK));
        rc = 0;
        if (idle > 0) {
            sleep(1);  // the first paint and the layout settle
            long a = CpuTicks(pid);
            sleep(static_cast<unsigned>(idle));
            long b = CpuTicks(pid);
            std::printf("idle_ticks %ld hz %ld\n", b - a, sysconf(_SC_CLK_TCK));
        }
    } else {
        std::fprintf(stderr, "map_timer: no window mapped\n");
    }
    std::fflush(stdout);
    if (!reaped) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    XCloseDisplay(d);
    return rc;
}
