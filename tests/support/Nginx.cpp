#include "tests/support/Nginx.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/Sandbox.h"

namespace testing_support {

namespace {

// The certificate names the test host the way the client checks it.
std::string SubjectAltName() {
    const std::string host = TlsTestHost();
    const bool address = host.find_first_not_of("0123456789.") == std::string::npos;
    return (address ? "IP:" : "DNS:") + host;
}

}  // namespace

bool MakeTestCertificates(const std::string& dir) {
    MakeFolders(dir);
    const std::string ext = dir + "/server.ext";
    WriteFile(ext, "subjectAltName = " + SubjectAltName() +
                       "\nbasicConstraints = CA:FALSE\n"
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
         "/CN=" + TlsTestHost()},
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
    return "https://" + (host.empty() ? TlsTestHost() : host) + ":" + std::to_string(httpsPort_) +
           "/" + path;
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
        // nginx runs on the host side: it reads the host's names of our folders.
        const std::string work = HostPath(workDir_);
        const std::string root = HostPath(root_);
        std::string conf;
        // One process, no user switch: it reads the sandbox as the test does.
        conf += "daemon off;\nmaster_process off;\nworker_processes 1;\n";
        conf += "pid " + work + "/nginx.pid;\n";
        conf += "error_log " + work + "/error.log warn;\n";
        conf += "events { worker_connections 256; }\n";
        // One line a request: the connection's number, whether its TLS session
        // was resumed ("r") or not ("."), then the request.
        conf +=
            "http {\n    log_format conn '$connection $ssl_session_reused \"$request\" "
            "$status \"$http_user_agent\"';\n";
        conf += "    access_log " + work + "/access.log conn;\n";
        for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf += std::string("    ") + t + "_temp_path " + work + "/" + t + ";\n";
        conf += "    default_type application/octet-stream;\n    sendfile on;\n";
        conf += "    server {\n        listen 127.0.0.1:" + std::to_string(httpPort_) + ";\n";
        conf += "        root " + root + ";\n" + perServer + "    }\n";
        if (options_.https) {
            conf +=
                "    server {\n        listen 127.0.0.1:" + std::to_string(httpsPort_) + " ssl;\n";
            // As servers are set up to be used: sessions can be resumed.
            conf += "        ssl_session_cache shared:TLS:1m;\n";
            conf += "        ssl_certificate " + work + "/server.pem;\n";
            conf += "        ssl_certificate_key " + work + "/server.key;\n";
            conf += "        root " + root + ";\n" + perServer + "    }\n";
        }
        conf += "}\n";
        WriteFile(workDir_ + "/nginx.conf", conf);

        std::string pidFile = workDir_ + "/nginx.pid";
        std::error_code ec;
        std::filesystem::remove(std::filesystem::u8path(pidFile), ec);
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
        child_->Terminate();
        if (!child_->Wait(5000))
            child_->Kill();
    }
    child_.reset();
}

}  // namespace testing_support
