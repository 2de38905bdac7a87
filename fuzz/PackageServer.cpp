/*
 * Serves one package over HTTP on the loopback address and bends each answer as a recipe drawn
 * from the fuzz input says. Script installs the recipes for a run; the acceptor thread then gives
 * every connection a detached thread, which parses requests, takes the next recipe for each and
 * sends the answer. Quiesce ends the run by cutting the connections and waiting for their threads
 * to let go of them. The recipe lists, their use counts and the set of open sockets are shared
 * between threads and guarded by one mutex.
 */
#include "fuzz/PackageServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "fuzz/FuzzSupport.h"

namespace fuzz {

namespace {

// Printable text without line breaks, so a header stays one header.
std::string HeaderText(FuzzedDataProvider& in, size_t max) {
    std::string s = in.ConsumeRandomLengthString(max);
    for (char& c : s) {
        // Where char is signed, bytes from 0x80 up are negative and become spaces too.
        if (c < 0x20 || c == 0x7f)
            c = ' ';
    }
    return s;
}

bool SendAll(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
        // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a client that
        // hung up into an error return; without it SIGPIPE would end the process.
        ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

Recipe Recipe::From(FuzzedDataProvider& in) {
    // 200 and 206 are listed twice, so together they take 4 of the 17 equally likely places. The
    // order of the draws below is the input format: moving one changes what saved inputs mean.
    static const int kStatuses[] = {200, 206, 200, 206, 301, 302, 303, 307, 308,
                                    404, 416, 500, 204, 304, 100, 199, 999};
    Recipe r;
    r.status = in.PickValueInArray(kStatuses);
    // The upper bound of each enum draw follows the number of kinds Respond switches over, here
    // six lengths as 0 to 5. A kind added there is not drawn until its bound grows.
    r.length = static_cast<Length>(in.ConsumeIntegralInRange(0, 5));
    r.lengthValue = in.ConsumeIntegral<int64_t>();
    r.range = static_cast<Range>(in.ConsumeIntegralInRange(0, 3));
    r.shift = in.ConsumeIntegralInRange<int64_t>(-5000, 5000);
    if (r.range == Range::Text)
        r.rangeText = HeaderText(in, 40);
    r.body = static_cast<Body>(in.ConsumeIntegralInRange(0, 6));
    r.amount = in.ConsumeIntegralInRange<size_t>(0, 9000);
    if (r.body == Body::Chunked) {
        for (int i = in.ConsumeIntegralInRange(0, 6); i > 0; --i)
            r.chunks.push_back(in.ConsumeIntegralInRange<size_t>(0, 3000));
    }
    if (r.status >= 300 && r.status < 400)
        r.redirect = static_cast<Redirect>(in.ConsumeIntegralInRange(0, 4));
    for (int i = in.ConsumeIntegralInRange(0, 3); i > 0; --i) {
        std::string name = HeaderText(in, 20);
        // Colons go before the name is checked: "Loc:ation" turns into "Location" here and is then
        // dropped, which it would escape the other way round.
        name.erase(std::remove(name.begin(), name.end(), ':'), name.end());
        const std::string lower = Lower(name);
        // The redirect and the connection are the server's own decisions.
        if (name.empty() || lower.find("location") != std::string::npos ||
            lower.find("connection") != std::string::npos)
            continue;
        r.headers.emplace_back(name, HeaderText(in, 40));
    }
    r.keepAlive = in.ConsumeBool();
    return r;
}

PackageServer::PackageServer(std::string package) : package_(std::move(package)) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays zero, so the system picks a free one and getsockname reads it back. A failed
    // socket call is caught in the same condition.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_, 64) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        Fail("the loopback server cannot listen");
    // Set before the thread starts, because connection threads read the port without the lock.
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread(&PackageServer::Accept, this);
}

PackageServer::~PackageServer() {
    // The flag comes first: shutdown wakes the blocked accept, and the loop must then see that it
    // should end, not try again.
    stop_ = true;
    shutdown(listen_, SHUT_RDWR);
    close(listen_);
    if (acceptor_.joinable())
        acceptor_.join();
}

void PackageServer::Script(std::vector<Recipe> head, std::vector<std::vector<Recipe>> sections) {
    std::lock_guard<std::mutex> l(mutex_);
    head_ = std::move(head);
    sections_ = std::move(sections);
    // Counting restarts, so the first request of the new run gets the first recipe of its list.
    used_.clear();
}

void PackageServer::Quiesce() {
    std::unique_lock<std::mutex> l(mutex_);
    // The sockets are only shut down here, which makes a blocked recv return; each connection
    // thread closes its own. The wait releases the mutex, so those threads can remove their
    // entries.
    for (int fd : open_)
        shutdown(fd, SHUT_RDWR);
    idle_.wait(l, [this] { return open_.empty(); });
}

void PackageServer::Accept() {
    while (!stop_) {
        int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (stop_)
                return;
            continue;
        }
        {
            std::lock_guard<std::mutex> l(mutex_);
            // The socket is recorded before its thread exists, so the thread cannot erase it first
            // and leave a stale entry that Quiesce would wait on forever.
            open_.insert(fd);
        }
        std::thread(&PackageServer::Serve, this, fd).detach();
    }
}

// Picks the list by method and start offset, and the nth request for a list gets its nth recipe,
// so retries and followed redirects move along it. With 4003 bytes a quarter is 1000: offset 2000
// uses list 2, and offset 4002 gives 4, clamped to 3. A package under four bytes has quarter 0 and
// uses list 0, avoiding a division by zero. A GET without a range starts at 0 and counts as
// section 0.
Recipe PackageServer::Next(const std::string& method, int64_t first) {
    std::lock_guard<std::mutex> l(mutex_);
    const int64_t quarter = static_cast<int64_t>(package_.size() / 4);
    const int key = method == "HEAD" ? -1
                    : quarter > 0    ? static_cast<int>(std::clamp<int64_t>(first / quarter, 0, 3))
                                     : 0;
    const std::vector<Recipe>* list = key < 0 ? &head_
                                      : static_cast<size_t>(key) < sections_.size()
                                          ? &sections_[key]
                                          : nullptr;
    size_t n = used_[key]++;
    if (list && n < list->size())
        return (*list)[n];
    // A list that is used up or absent yields the default recipe, so a client that keeps retrying
    // ends up with honest answers.
    return Recipe();
}

void PackageServer::Serve(int fd) {
    ServeRequests(fd);
    shutdown(fd, SHUT_WR);
    // Close and erase share one locked step. Once closed, the number can be reused by a new
    // connection, whose insert must come after this erase or it would be lost.
    std::lock_guard<std::mutex> l(mutex_);
    close(fd);
    open_.erase(fd);
    idle_.notify_all();
}

void PackageServer::ServeRequests(int fd) {
    // A connection that stays silent for two seconds makes recv fail, which ends its thread.
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string buffer;
    for (;;) {
        size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            char chunk[4096];
            ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0 || buffer.size() > 65536)
                return;
            buffer.append(chunk, static_cast<size_t>(n));
            // A TLS handshake (after a redirect to https) gets no answer from a
            // plain server: close at once rather than wait for a request.
            if (buffer[0] == 0x16)
                return;
        }
        const std::string request = buffer.substr(0, end);
        // Bytes past the blank line stay in the buffer as the start of the next request.
        buffer.erase(0, end + 4);
        const std::string method = request.substr(0, request.find(' '));
        size_t p1 = request.find(' ');
        size_t p2 = request.find(' ', p1 + 1);
        const std::string path =
            p1 == std::string::npos ? "/" : request.substr(p1 + 1, p2 - p1 - 1);
        int64_t first = 0, last = static_cast<int64_t>(package_.size()) - 1;
        bool ranged = false;
        size_t r = Lower(request).find("\r\nrange: bytes=");
        if (r != std::string::npos) {
            long long a = 0, b = 0;
            // The 15 skips the matched text, from the line break through "bytes="; lowering the
            // case moves no offsets. "1000-1999" sets both ends, while an open "500-" yields one
            // number and is answered as if no range was asked.
            if (sscanf(request.c_str() + r + 15, "%lld-%lld", &a, &b) == 2) {
                first = a;
                last = b;
                ranged = true;
            }
        }
        if (!Respond(fd, method, path, first, last, ranged))
            return;
    }
}

// The path is ignored, so a redirect target gets the package too. Returns true only if everything
// was sent and the connection may carry another request.
bool PackageServer::Respond(int fd, const std::string& method, const std::string&, int64_t first,
                            int64_t last, bool ranged) {
    const Recipe r = Next(method, first);
    const int64_t size = static_cast<int64_t>(package_.size());
    auto slice = [&](int64_t a, int64_t b) {  // [a, b] of the package, clipped
        a = std::max<int64_t>(a, 0);
        b = std::min<int64_t>(b, size - 1);
        // Both ends are inclusive. For 4003 bytes, 4000 to 5000 is clipped to 4002 and gives 3
        // bytes; 0 to 999 shifted by -5000 ends below zero and gives none.
        return a > b ? std::string() : package_.substr(static_cast<size_t>(a), b - a + 1);
    };
    // The honest answer, then what the recipe makes of it.
    std::string body = ranged ? slice(first, last) : package_;
    // Kept before the recipe changes the body, so that the Honest length can disagree with it:
    // 1000 bytes cut by 100 are still announced as 1000.
    const size_t honest = body.size();
    const std::string filler(r.amount, '7');
    switch (r.body) {
        case Recipe::Body::Slice:
        case Recipe::Body::Chunked:
            break;
        case Recipe::Body::Whole:
            body = package_;
            break;
        case Recipe::Body::Shifted:
            body = slice(first + r.shift, last + r.shift);
            break;
        case Recipe::Body::Short:
            // The comparison keeps the unsigned subtraction from wrapping when more is cut than
            // there is.
            body.resize(body.size() > r.amount ? body.size() - r.amount : 0);
            break;
        case Recipe::Body::Long:
            body += filler;
            break;
        case Recipe::Body::Empty:
            body.clear();
            break;
    }
    int status = r.status;
    // A ranged request can still be answered with 200, but only when the body or the length is of
    // another kind.
    if (r.body == Recipe::Body::Slice && r.length == Recipe::Length::Exact && status == 200)
        status = ranged ? 206 : 200;  // the default recipe is the honest server

    std::string head = "HTTP/1.1 " + std::to_string(status) + " Fuzz\r\n";
    const bool chunked = r.body == Recipe::Body::Chunked;
    const std::string exact = std::to_string(body.size());
    switch (r.length) {
        case Recipe::Length::Exact:
            // Chunks carry their own sizes, so Exact adds nothing here; Honest, Value, Twice and
            // Text still put a length beside the chunked header.
            if (!chunked)
                head += "Content-Length: " + exact + "\r\n";
            break;
        case Recipe::Length::Honest:
            head += "Content-Length: " + std::to_string(honest) + "\r\n";
            break;
        case Recipe::Length::Absent:
            break;
        case Recipe::Length::Value:
            head += "Content-Length: " + std::to_string(r.lengthValue) + "\r\n";
            break;
        case Recipe::Length::Twice:
            head += "Content-Length: " + exact +
                    "\r\nContent-Length: " + std::to_string(r.lengthValue) + "\r\n";
            break;
        case Recipe::Length::Text:
            head += "Content-Length: " + exact + "x\r\n";
            break;
    }
    if (chunked)
        head += "Transfer-Encoding: chunked\r\n";
    switch (r.range) {
        case Recipe::Range::None:
            break;
        case Recipe::Range::Exact:
            // The range is echoed as requested, even if it runs past the end and the body was
            // clipped. Without a range it covers the whole package.
            head += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
                    "/" + std::to_string(size) + "\r\n";
            break;
        case Recipe::Range::Shifted:
            head += "Content-Range: bytes " + std::to_string(first + r.shift) + "-" +
                    std::to_string(last + r.shift) + "/" + std::to_string(size) + "\r\n";
            break;
        case Recipe::Range::Text:
            head += "Content-Range: " + r.rangeText + "\r\n";
            break;
    }
    const std::string self = "127.0.0.1:" + std::to_string(port_);
    switch (r.redirect) {
        case Recipe::Redirect::None:
            break;
        case Recipe::Redirect::Loopback:
            head += "Location: http://" + self + "/moved/" + std::to_string(r.amount) + "\r\n";
            break;
        case Recipe::Redirect::Relative:
            head += "Location: /moved?" + std::to_string(r.shift) + "\r\n";
            break;
        case Recipe::Redirect::OtherScheme:
            // The engine follows only HTTP and HTTPS; a local file must stay unread.
            head += "Location: file:///etc/hostname\r\n";
            break;
        case Recipe::Redirect::Tls:
            // This is the same plain port, so the client's handshake meets the early close in
            // ServeRequests.
            head += "Location: https://" + self + "/tls\r\n";
            break;
    }
    for (const auto& [name, value] : r.headers)
        head += name + ": " + value + "\r\n";
    // Only an answer whose length the client knows can leave the connection open;
    // any other would stall the client until its watchdog ends the run.
    const bool keep = r.keepAlive && !chunked && r.length == Recipe::Length::Exact;
    head += keep ? "\r\n" : "Connection: close\r\n\r\n";

    std::string out = head;
    if (method != "HEAD") {
        if (chunked) {
            size_t off = 0;
            for (size_t c : r.chunks) {
                // Sizes are clipped to what is left: a body of 1000 with chunks 300 and 900 is
                // sent as 12c and 2bc, hexadecimal for 300 and 700.
                c = std::min(c, body.size() - off);
                // A zero-sized chunk would mark the end of the body, so a drawn zero stops the
                // list and the remainder follows as one chunk.
                if (c == 0)
                    break;
                char line[32];
                snprintf(line, sizeof line, "%zx\r\n", c);
                out += line + body.substr(off, c) + "\r\n";
                off += c;
            }
            if (off < body.size()) {
                char line[32];
                snprintf(line, sizeof line, "%zx\r\n", body.size() - off);
                out += line + body.substr(off) + "\r\n";
            }
            out += "0\r\n\r\n";
        } else {
            out += body;
        }
    }
    // Sending stands first so that it happens even when the connection is not kept.
    return SendAll(fd, out) && keep;
}

}  // namespace fuzz
