/*
 * Runs HTTP exchanges over libcurl on worker threads and hands their outcomes to the main
 * executor. A request passes from send to its own thread, where perform checks the address, sets
 * up a handle and blocks until libcurl is done, while callbacks gather the body and poll for
 * cancellation through a shared Exchange. One atomic flag per request links the caller's task, the
 * worker and the posted completion. The mutex guards the worker list; threads are joined outside
 * it, by a later send or by cancelAll.
 */
#include "ZelkKit/Cloud/ZelkHTTPClient.hpp"

#include <algorithm>
#include <mutex>

#include <curl/curl.h>

#include "ZelkKit/Localization/ZelkLocalization.hpp"
#include "platform/Services.hpp"

namespace {

// Global set-up must come before the first handle. Both hostOf and perform may be first to need
// libcurl, on different threads, and call_once makes the others wait.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Owns a libcurl URL handle for one scope; a copy would free the same handle twice. The handle is
// null when allocation fails, which hostOf tests.
struct CurlURL {
    CURLU* handle = curl_url();
    ~CurlURL() { curl_url_cleanup(handle); }
    std::optional<std::string> part(CURLUPart which) const {
        char* text = nullptr;
        if (curl_url_get(handle, which, &text, 0) != CURLUE_OK || !text)
            return std::nullopt;
        std::string value(text);
        curl_free(text);
        return value;
    }
};

struct Exchange {
    const std::atomic<bool>* cancelled = nullptr;
    std::size_t cap = 0;
    bool overCap = false;
    std::string body;
};

// libcurl may call this many times per reply. The cap is tested before appending: with a cap of 10
// and 8 bytes held, 2 more fit but 3 end the transfer. overCap records the cause, since libcurl
// reports the stop merely as a write error.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    const std::size_t bytes = size * count;
    if (exchange->body.size() + bytes > exchange->cap) {
        exchange->overCap = true;
        return 0; // aborts the transfer with a write error
    }
    exchange->body.append(data, bytes);
    return bytes;
}

// A header callback that keeps nothing: replies are judged by status and body only.
std::size_t ignoreHeader(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

// A non-zero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which errorFor turns into
// cancelled. With a null flag the exchange cannot be cancelled.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* exchange = static_cast<Exchange*>(user);
    return exchange->cancelled && exchange->cancelled->load() ? 1 : 0;
}

// The cap is judged first, since a stop by collect arrives as a write error and would otherwise
// become transport. CURLE_FILESIZE_EXCEEDED covers a declared length over the limit. When the
// message buffer is empty, libcurl's general text for the code serves as detail.
ZelkHTTPError errorFor(CURLcode code, const Exchange& exchange, const char* message) {
    std::string detail = message && *message ? message : curl_easy_strerror(code);
    if (exchange.overCap || code == CURLE_FILESIZE_EXCEEDED)
        return {ZelkHTTPErrorKind::replyTooLarge, detail};
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return {ZelkHTTPErrorKind::timedOut, detail};
    case CURLE_ABORTED_BY_CALLBACK:
        return {ZelkHTTPErrorKind::cancelled, detail};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return {ZelkHTTPErrorKind::cannotConnect, detail};
    default:
        return {ZelkHTTPErrorKind::transport, detail};
    }
}

} // namespace

std::string ZelkHTTPError::localizedDescription() const {
    const ZelkLanguage language = ZelkLanguage::current();
    switch (kind) {
    case ZelkHTTPErrorKind::invalidURL:
        return zelkText("The address is not valid.", "Adres geçerli değil.", std::nullopt, language);
    case ZelkHTTPErrorKind::insecureURL:
        return zelkText("Only secure (https) addresses can be used.",
                        "Yalnızca güvenli (https) adresler kullanılabilir.", std::nullopt, language);
    case ZelkHTTPErrorKind::timedOut:
        return zelkText("The request timed out.", "İstek zaman aşımına uğradı.", std::nullopt, language);
    case ZelkHTTPErrorKind::cannotConnect:
        return zelkText("Could not connect to the server.", "Sunucuya bağlanılamadı.", std::nullopt,
                        language);
    case ZelkHTTPErrorKind::replyTooLarge:
        return zelkText("The server's reply is too large.", "Sunucunun yanıtı çok büyük.", std::nullopt,
                        language);
    case ZelkHTTPErrorKind::cancelled:
        return zelkText("The request was cancelled.", "İstek iptal edildi.", std::nullopt, language);
    case ZelkHTTPErrorKind::transport:
        break;
    }
    return zelkText("The network connection failed.", "Ağ bağlantısı başarısız oldu.", std::nullopt,
                    language);
}

namespace ZelkHTTP {

std::optional<std::string> hostOf(std::string_view url) {
    initialiseCurlOnce();
    CurlURL parsed;
    // A NUL would cut the text short at c_str(), and the host judged would belong to a shorter
    // address than the one given.
    if (!parsed.handle || url.find('\0') != std::string_view::npos)
        return std::nullopt;
    // Without flags libcurl assumes no scheme, so "example.com/a" is refused here rather than
    // taken as http.
    if (curl_url_set(parsed.handle, CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    const auto scheme = parsed.part(CURLUPART_SCHEME);
    if (!scheme || (lowerAscii(*scheme) != "https" && lowerAscii(*scheme) != "http"))
        return std::nullopt;
    auto host = parsed.part(CURLUPART_HOST);
    if (!host || host->empty())
        return std::nullopt;
    // libcurl keeps the brackets of an IPv6 host; "[::1]" becomes "::1", the form isLoopbackHost
    // compares with.
    if (host->size() >= 2 && host->front() == '[' && host->back() == ']')
        *host = host->substr(1, host->size() - 2);
    return lowerAscii(*host);
}

bool isLoopbackHost(std::string_view host) {
    const std::string lower = lowerAscii(host);
    if (lower == "localhost" || lower == "::1")
        return true;
    int octets = 0;
    std::size_t start = 0;
    // Also runs with start equal to the size, so the empty part after a closing dot, as in
    // "127.0.0.", is seen and refused.
    while (start <= lower.size()) {
        const auto dot = std::min(lower.find('.', start), lower.size());
        const std::string_view part = std::string_view(lower).substr(start, dot - start);
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        const int value = std::stoi(std::string(part));
        if (value > 255 || (octets == 0 && value != 127))
            return false;
        ++octets;
        start = dot + 1;
    }
    return octets == 4;
}

std::optional<ZelkHTTPError> checkURL(std::string_view url) {
    const auto host = hostOf(url);
    if (!host)
        return ZelkHTTPError{ZelkHTTPErrorKind::invalidURL, "not an absolute http(s) address"};
    const bool secure = lowerAscii(url.substr(0, 6)) == "https:";
    if (!secure && !isLoopbackHost(*host))
        return ZelkHTTPError{ZelkHTTPErrorKind::insecureURL, "plain http to " + *host};
    return std::nullopt;
}

std::string headerSafe(std::string_view value) {
    std::string clean;
    clean.reserve(value.size());
    for (char c : value)
        if (c != '\r' && c != '\n')
            clean += c;
    return clean;
}

// A reply with any status, 404 included, counts as a response; errors are for refused addresses, a
// missing handle and failed transfers. libcurl does not copy the body, so the request must stay
// unchanged until this returns.
ZelkHTTPResult perform(const ZelkHTTPRequest& request, const std::atomic<bool>* cancelled) {
    if (auto refused = checkURL(request.url))
        return zelk::fail(std::move(*refused));
    initialiseCurlOnce();
    CURL* curl = curl_easy_init();
    if (!curl)
        return zelk::fail(ZelkHTTPError{ZelkHTTPErrorKind::transport, "no libcurl handle"});

    Exchange exchange;
    exchange.cancelled = cancelled;
    exchange.cap = request.maxReplyBytes;
    char message[CURL_ERROR_SIZE] = {};

    curl_slist* headers = nullptr;
    // libcurl adds "Expect: 100-continue" to large bodies; an empty value removes it.
    headers = curl_slist_append(headers, "Expect:");
    for (const auto& [name, value] : request.headers) {
        const std::string line = headerSafe(name) + ": " + headerSafe(value);
        headers = curl_slist_append(headers, line.c_str());
    }

    const auto host = hostOf(request.url).value_or("");
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // checkURL has judged this one address only, so a redirect comes back as a reply with its 3xx
    // status.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A loopback peer is reached directly, never through a proxy named in the environment.
    if (isLoopbackHost(host))
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (request.stallTimeout) {
        // A connect timeout of 0 would mean libcurl's default, hence at least 1 ms. The low-speed
        // time counts whole seconds and is rounded up: 1500 ms gives (1500 + 999) / 1000 = 2 s.
        const long stall = static_cast<long>(std::max<long long>(1, request.stallTimeout->count()));
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, stall);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, (stall + 999) / 1000));
    }
    // Also with a stall limit: a peer that trickles a byte now and then would keep it open for days.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max<long long>(1, request.timeout.count())));
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "POST" || !request.body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        // The size is given explicitly because the body may hold zero bytes, as image data does.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxReplyBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ignoreHeader);
    // libcurl calls the progress callback, and so notices a cancel, only when this is 0.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    if (code != CURLE_OK)
        return zelk::fail(errorFor(code, exchange, message));
    return ZelkHTTPResponse{status, std::move(exchange.body)};
}

} // namespace ZelkHTTP

ZelkHTTPClient::ZelkHTTPClient(Configuration configuration, std::shared_ptr<platform::MainExecutor> executor)
    : configuration_(configuration), executor_(std::move(executor)) {}

ZelkHTTPClient::~ZelkHTTPClient() {
    cancelAll();
}

// Takes the list under the lock but waits without it, so other threads are not blocked meanwhile.
// All flags are set before the first join, so the workers wind down side by side. Results these
// workers have posted but not yet delivered are dropped too.
void ZelkHTTPClient::cancelAll() {
    std::vector<Worker> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& worker : workers)
        worker.cancelled->store(true);
    for (auto& worker : workers)
        if (worker.thread.joinable())
            worker.thread.join();
}

ZelkHTTPClient& ZelkHTTPClient::shared() {
    static ZelkHTTPClient* const client = [] {
        auto* made = new ZelkHTTPClient;
        // The static holds a pointer, so no destructor joins threads during static destruction;
        // this hook does it at shut-down.
        platform::atShutDown([made] { made->cancelAll(); });
        return made;
    }();
    return *client;
}

std::shared_ptr<platform::MainExecutor> ZelkHTTPClient::executor() const {
    return executor_ ? executor_ : platform::services().mainExecutor;
}

// Keeps ended threads from piling up while the client lives. Running workers are moved to the
// front and the finished ones taken out under the lock; the joins are short, as finished is set at
// the thread's end.
void ZelkHTTPClient::reapFinished() {
    std::vector<Worker> done;
    {
        std::lock_guard lock(mutex_);
        auto split = std::partition(workers_.begin(), workers_.end(),
                                    [](const Worker& worker) { return !worker.finished->load(); });
        std::move(split, workers_.end(), std::back_inserter(done));
        workers_.erase(split, workers_.end());
    }
    for (auto& worker : done)
        worker.thread.join();
}

void ZelkHTTPClient::deliver(std::function<void()> completion) {
    executor()->post(std::move(completion));
}

ZelkHTTPTask ZelkHTTPClient::send(ZelkHTTPRequest request, std::function<void(ZelkHTTPResult)> completion) {
    reapFinished();
    // With a stall timeout of 25 s, a timeout of 30 min and a timeoutLimit of 10 s, the stall
    // drops to 10 s and the 30 min stay; an exchangeLimit of 60 s then cuts those to 60 s.
    if (const auto limit = configuration_.timeoutLimit) {
        if (request.stallTimeout)
            request.stallTimeout = std::min(*request.stallTimeout, *limit);
        else
            request.timeout = std::min(request.timeout, *limit);
    }
    if (const auto limit = configuration_.exchangeLimit)
        request.timeout = std::min(request.timeout, *limit);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto target = executor();
    std::thread thread([request = std::move(request), completion = std::move(completion), cancelled, finished,
                        target]() mutable {
        ZelkHTTPResult result = ZelkHTTP::perform(request, cancelled.get());
        if (!cancelled->load()) {
            // The flag is looked at again on the main thread: a cancel made there after this
            // post still wins.
            target->post(
                [completion = std::move(completion), result = std::move(result), cancelled]() mutable {
                    if (!cancelled->load())
                        completion(std::move(result));
                });
        }
        // Set last, after the post, because reapFinished joins the thread once it sees this.
        finished->store(true);
    });
    std::lock_guard lock(mutex_);
    workers_.push_back(Worker{std::move(thread), cancelled, finished});
    return ZelkHTTPTask(cancelled);
}
