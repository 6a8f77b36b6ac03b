#pragma once
// The one HTTP transport of the kit's cloud clients (feedback, assistant), over libcurl.
//
// Every request runs on a worker thread of its own and its completion is posted to the main
// executor, so a slow or silent server never holds up the interface. The rules are fixed here,
// not per caller: TLS peers are always verified, redirects are never followed, plain http is only
// allowed to this machine's loopback addresses, a reply larger than the request's cap is an error,
// and header values lose any CR or LF before they are sent.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ZelkKit/Utilities/ZelkResult.hpp"

namespace platform {
class MainExecutor;
}

struct ZelkHTTPRequest {
    std::string url;
    std::string method = "POST";
    std::vector<std::pair<std::string, std::string>> headers; // sent in this order
    std::string body;
    std::chrono::milliseconds timeout{std::chrono::seconds(60)}; // the whole exchange
    // When set, the connection must be made within it, and after that the exchange fails once no
    // byte has moved for about that long (libcurl averages the speed over the last few seconds, and
    // counts whole seconds). A slow but moving exchange goes on up to `timeout`, which such a
    // request sets generously.
    std::optional<std::chrono::milliseconds> stallTimeout;
    std::size_t maxReplyBytes = 1 << 20; // a longer reply is an error
};

struct ZelkHTTPResponse {
    long statusCode = 0;
    std::string body;
};

enum class ZelkHTTPErrorKind {
    invalidURL,  // not an absolute http(s) address with a host
    insecureURL, // plain http to a host that is not this machine
    timedOut,
    cannotConnect, // name lookup, connection or TLS handshake failed
    replyTooLarge, // the body went past maxReplyBytes
    cancelled,
    transport, // any other failure of the exchange
};

struct ZelkHTTPError {
    ZelkHTTPErrorKind kind = ZelkHTTPErrorKind::transport;
    std::string detail; // libcurl's own wording, for logs

    // One sentence for people, in the current interface language.
    std::string localizedDescription() const;
};

using ZelkHTTPResult = zelk::Result<ZelkHTTPResponse, ZelkHTTPError>;

namespace ZelkHTTP {

// The host of an absolute http(s) URL, lower-cased, without brackets or port; nullopt when the URL
// does not parse or has no host.
std::optional<std::string> hostOf(std::string_view url);
// localhost, 127.0.0.0/8 and ::1.
bool isLoopbackHost(std::string_view host);
// nullopt when `url` may be sent to: https anywhere, http only to a loopback host.
std::optional<ZelkHTTPError> checkURL(std::string_view url);
// The value with every CR and LF removed.
std::string headerSafe(std::string_view value);

// Runs the exchange on the calling thread; `cancelled` (may be null) is polled while it runs.
ZelkHTTPResult perform(const ZelkHTTPRequest& request, const std::atomic<bool>* cancelled = nullptr);

} // namespace ZelkHTTP

// Cancels one request: its completion will not run (cancel on the main thread). Idempotent; an
// empty handle cancels nothing.
class ZelkHTTPTask {
public:
    ZelkHTTPTask() = default;
    explicit ZelkHTTPTask(std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {}
    void cancel() const {
        if (cancelled_)
            cancelled_->store(true);
    }
    bool isCancelled() const { return cancelled_ && cancelled_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

class ZelkHTTPClient {
public:
    struct Configuration {
        // A session-wide ceiling on every request's own limit: its stall timeout when it has one,
        // else its timeout (none: the request's own apply).
        std::optional<std::chrono::milliseconds> timeoutLimit;
        // A session-wide ceiling on every request's whole exchange, whatever its stall timeout.
        std::optional<std::chrono::milliseconds> exchangeLimit;
    };

    // `executor` receives the completions; without one, the installed platform services' main
    // executor at the time of each request.
    explicit ZelkHTTPClient(Configuration configuration = {},
                            std::shared_ptr<platform::MainExecutor> executor = nullptr);
    // Cancels what still runs and waits for the workers (libcurl notices within about a second).
    ~ZelkHTTPClient();
    ZelkHTTPClient(const ZelkHTTPClient&) = delete;
    ZelkHTTPClient& operator=(const ZelkHTTPClient&) = delete;

    // The process-wide client, posting to the installed main executor. Never destroyed: the way
    // out of the process ends its requests, since it adds cancelAll() to platform::shutDownServices().
    static ZelkHTTPClient& shared();

    // Starts the request on a worker thread and returns at once; `completion` runs on the main
    // executor with the reply or the error, unless the task was cancelled first.
    ZelkHTTPTask send(ZelkHTTPRequest request, std::function<void(ZelkHTTPResult)> completion);

    // Hands `completion` to the main executor (used for answers known before any request is made,
    // so that callers always hear back the same way).
    void deliver(std::function<void()> completion);

    // Cancels every request still running and waits for their worker threads; no completion of
    // theirs runs. The client takes new requests afterwards.
    void cancelAll();

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::shared_ptr<platform::MainExecutor> executor() const;
    void reapFinished();

    Configuration configuration_;
    std::shared_ptr<platform::MainExecutor> executor_;
    std::mutex mutex_;
    std::vector<Worker> workers_;
};
