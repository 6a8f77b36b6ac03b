/*
 * Answers HTTP requests on a background thread, one connection at a time: serve polls the
 * listener, and handle reads a request, records it, asks the handler for a reply and sends that
 * back. The port is known before the constructor returns, so baseURL can be used at once. The
 * mutex guards the handler and the recorded requests, while the atomic stop flag is checked
 * between short waits so that the destructor can join the thread. Two helpers at the end pump an
 * executor until a condition holds and pass a recorded request through a Python parser.
 */
#include "Support/LoopbackHTTPServer.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelk::test {

namespace {

std::string lower(std::string text) {
    // Taking unsigned char matters because tolower is undefined for the negative values a plain
    // char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 422:
        return "Unprocessable Entity";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// False when the client went away (a cap or a timeout on its side).
bool sendAll(int fd, std::string_view data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the test process. A send may also take only part of the data,
        // hence the loop.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (lower(key) == lower(name))
            return value;
    return {};
}

// Tells an empty header from an absent one; header returns "" for both.
bool RecordedRequest::hasHeader(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return lower(h.first) == lower(name); });
}

LoopbackHTTPServer::LoopbackHTTPServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        throw std::runtime_error("socket");
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back below.
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0)
        throw std::runtime_error("bind/listen");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because serve uses the listener straight away.
    thread_ = std::thread([this] { serve(); });
}

LoopbackHTTPServer::~LoopbackHTTPServer() {
    stopping_ = true;
    // The join comes before the close because serve keeps polling the listener until its loop
    // ends.
    if (thread_.joinable())
        thread_.join();
    ::close(listener_);
}

void LoopbackHTTPServer::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::string LoopbackHTTPServer::baseURL() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<RecordedRequest> LoopbackHTTPServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// The count covers requests since the server started, so ones that arrived before the call also
// satisfy it.
bool LoopbackHTTPServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void LoopbackHTTPServer::serve() {
    while (!stopping_) {
        pollfd entry{listener_, POLLIN, 0};
        // The 50 ms limit bounds how long a stop request goes unnoticed while no client connects.
        if (::poll(&entry, 1, 50) <= 0)
            continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Runs on this same thread, so a slow reply holds up the next connection, which waits in
        // the listen backlog.
        handle(client);
        ::close(client);
    }
}

void LoopbackHTTPServer::handle(int client) {
    std::string raw;
    char buffer[65536];
    std::size_t headerEnd = std::string::npos;
    std::size_t expected = std::string::npos;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Read once, so a rate set during a request applies from the next one. A rate of 1000 gives
    // reads of 50 bytes; the lower bound of 1 keeps rates under 20 from asking for zero bytes,
    // whose result would look like a closed connection.
    const std::size_t rate = receiveRate_;
    // Twenty reads a second at the paced rate.
    const std::size_t readSize =
        rate > 0 ? std::clamp<std::size_t>(rate / 20, 1, sizeof buffer) : sizeof buffer;
    if (rate > 0) {
        const int small = static_cast<int>(readSize);
        ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    const auto started = std::chrono::steady_clock::now();
    while (!stopping_ && std::chrono::steady_clock::now() < deadline) {
        if (headerEnd != std::string::npos && raw.size() >= expected)
            break;
        if (rate > 0) {
            // Catch up with the pace, never run ahead of it.
            const auto due = started + std::chrono::microseconds(raw.size() * 1'000'000 / rate);
            // With 500 bytes received at a rate of 1000, the next read is due half a second after
            // the start. A due time already past returns at once.
            std::this_thread::sleep_until(due);
        }
        pollfd entry{client, POLLIN, 0};
        if (::poll(&entry, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(client, buffer, readSize, 0);
        if (n <= 0)
            break;
        raw.append(buffer, static_cast<std::size_t>(n));
        // Searches all the bytes so far, so a blank line split across two reads is still found.
        if (headerEnd == std::string::npos && (headerEnd = raw.find("\r\n\r\n")) != std::string::npos) {
            // The total size to wait for. With headerEnd at 100 and a content length of 20 it is
            // 124; without that header, reading stops after the headers.
            expected = headerEnd + 4;
            const std::string head = lower(raw.substr(0, headerEnd));
            // The leading line break keeps a name that merely ends in "content-length" from
            // matching. The 17 skipped below is the length of this search text.
            const auto at = head.find("\r\ncontent-length:");
            if (at != std::string::npos)
                expected += std::stoul(head.substr(at + 17));
        }
    }
    // Without complete headers the connection closes unanswered. A request cut short in its body
    // is still recorded and answered with what arrived.
    if (headerEnd == std::string::npos)
        return;

    RecordedRequest request;
    request.raw = raw;
    request.body = raw.substr(headerEnd + 4);
    std::size_t lineEnd = raw.find("\r\n");
    const std::string requestLine = raw.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    const auto secondSpace = requestLine.find(' ', firstSpace + 1);
    request.method = requestLine.substr(0, firstSpace);
    request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    // lineEnd steps from one line break to the next. The last header's break is the start of the
    // blank-line sequence, at headerEnd, which ends the loop.
    while (lineEnd < headerEnd) {
        const std::size_t next = raw.find("\r\n", lineEnd + 2);
        const std::string line = raw.substr(lineEnd + 2, next - lineEnd - 2);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            // For a value of nothing but spaces the search gives npos, and the erase then empties
            // the string.
            value.erase(0, value.find_first_not_of(' '));
            request.headers.emplace_back(line.substr(0, colon), value);
        }
        lineEnd = next;
    }

    Handler handler;
    {
        // The handler is copied under the lock but called outside it, so it may itself call
        // requests or setHandler without a deadlock. Recording comes first, so waitForRequests can
        // return before the reply is sent.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        handler = handler_;
    }
    changed_.notify_all();
    CannedReply reply = handler ? handler(request) : CannedReply{};

    const auto wakeAt = std::chrono::steady_clock::now() + reply.delay;
    while (!stopping_ && std::chrono::steady_clock::now() < wakeAt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A delayed reply is dropped when the server stops, while one without a delay is still sent.
    if (stopping_ && reply.delay.count() > 0)
        return;

    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        response += name + ": " + value + "\r\n";
    if (reply.sendContentLength)
        response += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    const std::size_t pace = reply.bodyBytesPerSecond;
    if (pace == 0) {
        sendAll(client, response + reply.body);
        return;
    }
    if (!sendAll(client, response))
        return;
    const auto headSent = std::chrono::steady_clock::now();
    for (std::size_t sent = 0; sent < reply.body.size() && !stopping_; ++sent) {
        // Each byte is timed from the end of the headers, so late wake-ups don't add up. At a pace
        // of 4, the byte at index 2 is due after 500 ms.
        std::this_thread::sleep_until(headSent + std::chrono::microseconds(sent * 1'000'000 / pace));
        if (!sendAll(client, std::string_view(reply.body).substr(sent, 1)))
            return;
    }
}

} // namespace zelk::test

#include <cstdio>
#include <fstream>

#include "Platform/Sim/ManualExecutor.hpp"
#include "Support/TestEnvironment.hpp"

namespace zelk::test {

bool pumpUntil(platform::sim::ManualExecutor& executor, const std::function<bool()>& done,
               std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        executor.runPending();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last run picks up work posted during the final sleep, and gives a zero timeout a single
    // try.
    executor.runPending();
    return done();
}

std::string parseMultipartWithPython(const RecordedRequest& request) {
    const auto file = makeTempFolder("multipart") / "request.bin";
    {
        // The inner scope closes the file, so its bytes are written out before Python opens it.
        std::ofstream out(file, std::ios::binary);
        out << request.raw;
    }
    const std::string command =
        "python3 '" ZELK_SOURCE_DIR "/tests/Support/parse_multipart.py' < '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string output;
    char buffer[65536];
    std::size_t n;
    // Drains the pipe to its end before pclose waits, as a child blocked on a full pipe would
    // never exit.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    // A failing exit status discards any partial output, including the shell's own failure to find
    // python3.
    return ::pclose(pipe) == 0 ? output : std::string();
}

} // namespace zelk::test
