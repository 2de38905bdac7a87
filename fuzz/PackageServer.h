// A loopback HTTP server for the download target: every response is made from
// a recipe that the fuzz input chose (status, length header, ranges, body,
// redirects, chunking, extra headers), so the engine meets servers that lie
// about lengths and ranges, redirect, truncate and send too much. Everything
// it can send stays on loopback: a redirect names 127.0.0.1 or a scheme the
// engine must refuse, header texts hold no line breaks, and bodies are made of
// digits, so leftover body bytes read as headers can never name another host.
#pragma once
#include <fuzzer/FuzzedDataProvider.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fuzz {

struct Recipe {
    int status = 200;
    enum class Length { Exact, Honest, Absent, Value, Twice, Text } length = Length::Exact;
    int64_t lengthValue = 0;
    enum class Range { None, Exact, Shifted, Text } range = Range::None;
    int64_t shift = 0;
    std::string rangeText;
    enum class Body { Slice, Whole, Shifted, Short, Long, Chunked, Empty } body = Body::Slice;
    size_t amount = 0;  // bytes cut or added
    std::vector<size_t> chunks;
    enum class Redirect { None, Loopback, Relative, OtherScheme, Tls } redirect = Redirect::None;
    std::vector<std::pair<std::string, std::string>> headers;
    bool keepAlive = false;

    static Recipe From(FuzzedDataProvider& in);
};

class PackageServer {
  public:
    // Serves the package on 127.0.0.1, any free port.
    explicit PackageServer(std::string package);
    ~PackageServer();

    int Port() const { return port_; }
    const std::string& Package() const { return package_; }

    // The recipes of the next run: the length query's attempts, then each
    // section's requests in turn (a section is known by its first byte).
    // Requests beyond a list get the honest answer.
    void Script(std::vector<Recipe> head, std::vector<std::vector<Recipe>> sections);
    // Ends every connection still open and waits until their threads are done,
    // so that nothing of one run is alive when the next begins (or when the
    // leak check looks).
    void Quiesce();

  private:
    void Accept();
    void Serve(int fd);
    void ServeRequests(int fd);
    // The response to one request; false when the connection must close.
    bool Respond(int fd, const std::string& method, const std::string& path, int64_t first,
                 int64_t last, bool ranged);
    Recipe Next(const std::string& method, int64_t first);

    std::string package_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<Recipe> head_;
    std::vector<std::vector<Recipe>> sections_;
    std::map<int, size_t> used_;  // requests served per section (-1: length query)
    std::set<int> open_;          // connections being served
    std::condition_variable idle_;
};

}  // namespace fuzz
