#include "tests/support/Nginx.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/Sandbox.h"

namespace testing_support {

int FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

bool CanConnect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

bool MakeTestCertificates(const std::string& dir) {
    MakeFolders(dir);
    const std::string ext = dir + "/server.ext";
    WriteFile(ext,
              "subjectAltName = IP:127.0.0.1\nbasicConstraints = CA:FALSE\n"
              "extendedKeyUsage = serverAuth\n");
    const std::vector<std::vector<std::string>> steps = {
        {"/usr/bin/openssl",
         "req",
         "-x509",
         "-newkey",
         "ec",
         "-pkeyopt",
         "ec_paramgen_curve:prime256v1",
         "-nodes",
         "-keyout",
         dir + "/ca.key",
         "-out",
         dir + "/ca.pem",
         "-days",
         "2",
         "-subj",
         "/CN=Updater Test CA",
         "-addext",
         "basicConstraints=critical,CA:TRUE",
         "-addext",
         "keyUsage=critical,keyCertSign,cRLSign"},
        {"/usr/bin/openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", dir + "/server.key", "-out", dir + "/server.csr", "-subj",
         "/CN=127.0.0.1"},
        {"/usr/bin/openssl", "x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.pem",
         "-CAkey", dir + "/ca.key", "-set_serial", "2", "-days", "2", "-extfile", ext, "-out",
         dir + "/server.pem"},
    };
    for (const auto& argv : steps) {
        RunResult r = RunProgram(argv, 30000);
        if (!r.finished || r.exitCode != 0)
            return false;
    }
    return true;
}

Nginx::Nginx(const std::string& root, const std::string& workDir, NginxOptions options)
    : root_(root), workDir_(workDir), options_(std::move(options)) {}

Nginx::~Nginx() {
    Stop();
}

std::string Nginx::HttpUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(httpPort_) + "/" + path;
}

std::string Nginx::HttpsUrl(const std::string& path, const std::string& host) const {
    return "https://" + host + ":" + std::to_string(httpsPort_) + "/" + path;
}

bool Nginx::Start() {
    MakeFolders(workDir_);
    if (options_.https && !MakeTestCertificates(workDir_))
        return false;
    // A port found free can be taken by someone else before nginx binds it; a
    // few tries make that harmless. Whether the port answers says nothing of
    // who answers: nginx retries a taken port for seconds before it gives up.
    // It writes its pid file only once it holds every port.
    for (int attempt = 0; attempt < 5; ++attempt) {
        httpPort_ = FreeLoopbackPort();
        httpsPort_ = options_.https ? FreeLoopbackPort() : 0;
        std::string perServer =
            options_.limitRate.empty() ? "" : "        limit_rate " + options_.limitRate + ";\n";
        perServer += options_.locations;
        std::string conf;
        // One process, no user switch: it reads the sandbox as the test does.
        conf += "daemon off;\nmaster_process off;\nworker_processes 1;\n";
        conf += "pid " + workDir_ + "/nginx.pid;\n";
        conf += "error_log " + workDir_ + "/error.log warn;\n";
        conf += "events { worker_connections 256; }\n";
        // One line a request: the connection's number, whether its TLS session
        // was resumed ("r") or not ("."), then the request.
        conf +=
            "http {\n    log_format conn '$connection $ssl_session_reused \"$request\" "
            "$status \"$http_user_agent\"';\n";
        conf += "    access_log " + workDir_ + "/access.log conn;\n";
        for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf += std::string("    ") + t + "_temp_path " + workDir_ + "/" + t + ";\n";
        conf += "    default_type application/octet-stream;\n    sendfile on;\n";
        conf += "    server {\n        listen 127.0.0.1:" + std::to_string(httpPort_) + ";\n";
        conf += "        root " + root_ + ";\n" + perServer + "    }\n";
        if (options_.https) {
            conf +=
                "    server {\n        listen 127.0.0.1:" + std::to_string(httpsPort_) + " ssl;\n";
            // As servers are set up to be used: sessions can be resumed.
            conf += "        ssl_session_cache shared:TLS:1m;\n";
            conf += "        ssl_certificate " + workDir_ + "/server.pem;\n";
            conf += "        ssl_certificate_key " + workDir_ + "/server.key;\n";
            conf += "        root " + root_ + ";\n" + perServer + "    }\n";
        }
        conf += "}\n";
        WriteFile(workDir_ + "/nginx.conf", conf);

        std::string pidFile = workDir_ + "/nginx.pid";
        unlink(pidFile.c_str());
        child_ = std::make_unique<Child>();
        if (!child_->Start({"/usr/sbin/nginx", "-p", workDir_, "-c", workDir_ + "/nginx.conf", "-e",
                            workDir_ + "/error.log"},
                           std::string(), workDir_ + "/nginx.out")) {
            child_.reset();
            return false;
        }
        std::string ours = std::to_string(child_->pid()) + "\n";
        bool up = WaitFor(
            [&] {
                if (!child_->Running())
                    return true;
                return ReadFile(pidFile) == ours && CanConnect(httpPort_) &&
                       (!options_.https || CanConnect(httpsPort_));
            },
            20000);
        if (up && child_->Running())
            return true;
        Stop();
    }
    return false;
}

void Nginx::Stop() {
    if (!child_)
        return;
    if (child_->Running()) {
        // A fast shutdown of our own process by its id; signal 9 only if it hangs.
        kill(child_->pid(), SIGTERM);
        if (!child_->Wait(5000))
            child_->Kill();
    }
    child_.reset();
}

}  // namespace testing_support
