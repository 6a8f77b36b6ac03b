#pragma once
// A real HTTP/1.1 server on 127.0.0.1 for the cloud clients' tests. It records every request's
// raw bytes and answers each with what the test's handler returns; one connection per request.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zelk::test {

struct RecordedRequest {
    std::string raw; // request line, headers and body exactly as received
    std::string method;
    std::string target;                                       // path and query
    std::vector<std::pair<std::string, std::string>> headers; // names as sent
    std::string body;

    // The first header of that name (case-insensitive), or "".
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

struct CannedReply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0}; // wait before answering (cut short when the server stops)
    bool sendContentLength = true;      // without it the body ends when the connection closes
    std::size_t bodyBytesPerSecond = 0; // the body a byte at a time at this pace (0: all at once)
};

class LoopbackHTTPServer {
public:
    using Handler = std::function<CannedReply(const RecordedRequest&)>;
    explicit LoopbackHTTPServer(Handler handler = {});
    ~LoopbackHTTPServer();

    void setHandler(Handler handler);
    // Reads requests at about this many bytes a second, as a slow link delivers them (0: as fast
    // as they come). The socket's receive buffer is kept small so the sender feels the pace.
    void setReceiveRate(std::size_t bytesPerSecond) { receiveRate_ = bytesPerSecond; }
    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string baseURL() const;
    std::vector<RecordedRequest> requests() const;
    // Waits up to `timeout` for at least `count` requests.
    bool waitForRequests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    void serve();
    void handle(int client);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> receiveRate_{0};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Handler handler_;
    std::vector<RecordedRequest> requests_;
    std::thread thread_;
};

} // namespace zelk::test

namespace platform::sim {
class ManualExecutor;
}

namespace zelk::test {

// Runs the executor's posted work until `done` holds or `timeout` passes (worker threads post
// completions to it from outside); true when `done` held.
bool pumpUntil(platform::sim::ManualExecutor& executor, const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The parts of a multipart/form-data request as Python's `email` package reads them (JSON text
// with "fields" and "files"), or "" when python3 is missing or could not parse it.
std::string parseMultipartWithPython(const RecordedRequest& request);

} // namespace zelk::test
