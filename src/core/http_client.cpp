#include "core/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>

#include "base/program_version.h"
#include "core/system_proxy.h"
#include "platform/platform.h"

namespace {

// curl_global_init is not thread-safe; the client is created on the main thread before any
// worker starts, so a function-local static suffices.
void init_curl_once() {
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (init != CURLE_OK) {
        throw HttpError(std::string("libcurl could not be initialised: ") +
                        curl_easy_strerror(init));
    }
}

const std::string& user_agent() {
    static const std::string agent = "QuelmClient/" + std::string(program_version);
    return agent;
}

// One transfer's state, reached from libcurl's callbacks.
struct Transfer {
    const std::atomic<bool>& closed;
    std::size_t max_bytes;
    std::string body;
    bool over_cap = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // Returning less than `bytes` makes libcurl end the transfer with CURLE_WRITE_ERROR.
    if (transfer.closed.load()) {
        return 0;
    }
    if (bytes > transfer.max_bytes - transfer.body.size()) {
        transfer.over_cap = true;
        return 0;
    }
    transfer.body.append(data, bytes);
    return bytes;
}

// libcurl calls this at least about once a second, also while nothing arrives, so a closed
// client stops a stalled transfer quickly.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->closed.load() ? 1 : 0;
}

long protocol_major(long curl_version) {
    switch (curl_version) {
        case CURL_HTTP_VERSION_1_0:
        case CURL_HTTP_VERSION_1_1:
            return 1;
        case CURL_HTTP_VERSION_2_0:
            return 2;
        case CURL_HTTP_VERSION_3:
            return 3;
        default:
            return 0;
    }
}

// The variables libcurl takes an https address's proxy from, in its order.
constexpr std::array<const char*, 4> proxy_variables{"https_proxy", "HTTPS_PROXY", "all_proxy",
                                                     "ALL_PROXY"};

bool proxy_variable_set() {
    return std::any_of(proxy_variables.begin(), proxy_variables.end(), [](const char* name) {
        const auto value = platform::env(name);
        return value && !value->empty();
    });
}

// The proxy setting a failed request was made under, for its message: " [proxy setting:
// https_proxy=http://proxy:3128; no_proxy=.corp]"; empty without one.
std::string proxy_in_use(const std::optional<std::string>& system) {
    std::string setting;
    if (system) {
        setting = "the system's proxy " + *system;
    }
    for (const char* name : proxy_variables) {
        if (const auto value = platform::env(name); value && !value->empty()) {
            setting = std::string(name) + "=" + *value;
            break;
        }
    }
    if (setting.empty()) {
        return {};
    }
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        if (const auto value = platform::env(name); value && !value->empty()) {
            setting += std::string("; ") + name + "=" + *value;
            break;
        }
    }
    return " [proxy setting: " + setting + "]";
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

}  // namespace

// The DNS cache and TLS sessions shared by every transfer. Live connections are not shared:
// libcurl does not support one connection cache across concurrently running threads.
struct HttpClient::Shared {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Shared*>(user)->locks.at(data).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Shared*>(user)->locks.at(data).unlock();
    }
};

HttpClient::HttpClient(HttpOptions options)
    : options_(std::move(options)),
      ca_store_(options_.ca_bundle || options_.ca_folder
                    ? CaStore{options_.ca_bundle, options_.ca_folder}
                    : find_system_ca_store()),
      shared_(std::make_unique<Shared>()) {
    if (!options_.system_proxy) {
        options_.system_proxy = &system_proxy;
    }
    init_curl_once();
    shared_->share = curl_share_init();
    if (shared_->share == nullptr) {
        throw HttpError("libcurl could not create its share handle");
    }
    curl_share_setopt(shared_->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(shared_->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(shared_->share, CURLSHOPT_USERDATA, shared_.get());
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

HttpClient::~HttpClient() {
    curl_share_cleanup(shared_->share);
}

void HttpClient::close() {
    closed_.store(true);
}

HttpResponse HttpClient::get(const std::string& url, std::size_t max_bytes) {
    if (closed_.load()) {
        throw HttpError("the HTTP client is closed: " + url);
    }
    if (options_.ca_problem) {
        throw HttpError(url + ": " + *options_.ca_problem);
    }
    Easy easy(curl_easy_init());
    if (!easy) {
        throw HttpError("libcurl could not create a transfer for " + url);
    }
    Transfer transfer{closed_, max_bytes, {}};
    std::array<char, CURL_ERROR_SIZE> error{};
    CURL* e = easy.get();

    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, user_agent().c_str());
    curl_easy_setopt(e, CURLOPT_SHARE, shared_->share);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error.data());
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, options_.max_redirects);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // Both or neither: a bundle named alone must not leave the paths libcurl was built with
    // trusted beside it. Neither, and libcurl keeps them: the system's own on other systems.
    if (ca_store_.bundle || ca_store_.folder) {
        curl_easy_setopt(e, CURLOPT_CAINFO, ca_store_.bundle ? ca_store_.bundle->c_str() : nullptr);
        curl_easy_setopt(e, CURLOPT_CAPATH, ca_store_.folder ? ca_store_.folder->c_str() : nullptr);
    }
    // libcurl itself reads the proxy variables (and no_proxy); the system's setting only counts
    // where none is set.
    const auto proxy = proxy_variable_set() ? std::nullopt : options_.system_proxy(url);
    if (proxy) {
        curl_easy_setopt(e, CURLOPT_PROXY, proxy->c_str());
    }
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options_.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, options_.low_speed_limit);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.low_speed_time.count()));
    // "" offers every encoding libcurl can decode; the cap counts the decoded bytes.
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &write_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode result = curl_easy_perform(e);
    if (result != CURLE_OK) {
        if (closed_.load()) {
            throw HttpError("the HTTP client was closed during the request to " + url);
        }
        if (transfer.over_cap) {
            throw HttpError("the answer from " + url + " is larger than " +
                            std::to_string(max_bytes) + " bytes");
        }
        std::string message = url + ": " + curl_easy_strerror(result);
        if (error[0] != '\0') {
            message += " (" + std::string(error.data()) + ")";
        }
        throw HttpError(message + proxy_in_use(proxy));
    }

    HttpResponse response;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &response.status);
    long version = 0;
    curl_easy_getinfo(e, CURLINFO_HTTP_VERSION, &version);
    response.http_version = protocol_major(version);
    response.body = std::move(transfer.body);
    return response;
}
