// nginx on free loopback ports for the tests: real range serving of one folder
// over HTTP and, when asked, over HTTPS with a certificate of a test CA made by
// openssl at start. Runs as a single process of ours, stopped by its own pid.
#pragma once
#include <memory>
#include <string>

#include "tests/support/Process.h"

namespace testing_support {

struct NginxOptions {
    bool https = false;     // also serve HTTPS (certificate for IP 127.0.0.1 only)
    std::string limitRate;  // nginx limit_rate per connection, e.g. "200k"; empty: none
    std::string locations;  // nginx directives added to every server block, e.g. locations
};

// Makes a test CA and a server certificate for 127.0.0.1 signed by it, in dir:
// ca.pem, server.pem, server.key. False when openssl failed.
bool MakeTestCertificates(const std::string& dir);

class Nginx {
  public:
    // Serves root; keeps its configuration, logs and certificates in workDir.
    Nginx(const std::string& root, const std::string& workDir, NginxOptions options = {});
    ~Nginx();
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    // Starts nginx and waits until it listens; false when it did not.
    bool Start();
    void Stop();

    int httpPort() const { return httpPort_; }
    int httpsPort() const { return httpsPort_; }
    // "http://127.0.0.1:<port>/" + path, and the HTTPS form with a host of choice.
    std::string HttpUrl(const std::string& path) const;
    // host: TlsTestHost() when empty.
    std::string HttpsUrl(const std::string& path, const std::string& host = std::string()) const;
    // The PEM file of the test CA that signed the server certificate.
    std::string CaFile() const { return workDir_ + "/ca.pem"; }
    // One line a request: "<connection> <r if its TLS session was resumed, else .>
    // \"<request line>\" <status> \"<User-Agent>\"".
    std::string AccessLog() const { return workDir_ + "/access.log"; }

  private:
    std::string root_;
    std::string workDir_;
    NginxOptions options_;
    int httpPort_ = 0;
    int httpsPort_ = 0;
    std::unique_ptr<Child> child_;
};

// A loopback TCP port that was free a moment ago.
int FreeLoopbackPort();
// True once something accepts connections on 127.0.0.1:port.
bool CanConnect(int port);
// A loopback port held bound and never listened on for the life of the test
// process: connections to it are refused, and no server can be given it.
int ClosedLoopbackPort();

// The loopback name the test certificate is made for (an address where the
// client checks addresses, a DNS name where it checks only those), and another
// name of the same server that the certificate does not carry.
std::string TlsTestHost();
std::string TlsOtherHost();

}  // namespace testing_support
