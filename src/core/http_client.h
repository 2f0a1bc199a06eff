#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/certificate_setting.h"
#include "core/system_ca_store.h"

// A failed transfer: no connection, TLS failure, time-out, too many redirects, a body over its
// cap, or a client that has been closed.
class HttpError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct HttpResponse {
    long status = 0;
    std::string body;
    // The protocol of the final response, for diagnostics: 1 for HTTP/1.x, 2 for HTTP/2, 3 for
    // HTTP/3, 0 when unknown.
    long http_version = 0;
};

struct HttpOptions {
    std::chrono::milliseconds connect_timeout{10'000};
    // A transfer slower than `low_speed_limit` bytes/s for `low_speed_time` fails.
    long low_speed_limit = 100;
    std::chrono::seconds low_speed_time{30};
    long max_redirects = 5;
    std::size_t max_api_bytes = 1u << 20;
    std::size_t max_package_bytes = 256u << 20;
    // Certificates trusted in place of the system's store: a bundle file and a folder of hashed
    // certificates, as the user's setting names them (certificate_setting.h) or a test's own;
    // the system store when neither is given, found where the distribution keeps it
    // (system_ca_store.h).
    std::optional<std::string> ca_bundle{};
    std::optional<std::string> ca_folder{};
    // A certificate setting that cannot be used: every request fails with this message.
    std::optional<std::string> ca_problem{};
    // The proxy for an address when no proxy variable is set, as CURLOPT_PROXY takes it; nothing
    // for a direct connection. The system's setting by default (system_proxy.h).
    std::function<std::optional<std::string>(const std::string& url)> system_proxy{};

    // Trusts what the user's setting chose, or refuses every request with its problem.
    void use_certificates(const CertificateSetting& setting) {
        ca_bundle = setting.bundle;
        ca_folder = setting.folder;
        ca_problem = setting.problem;
    }
};

// The program's one HTTPS client, shared by the GUI thread and every worker: GET only,
// "User-Agent: QuelmClient/<version>", HTTP/2 offered, redirects followed over https only,
// certificates verified. close() fails new requests at once and aborts running ones.
class HttpClient {
  public:
    explicit HttpClient(HttpOptions options = {});
    // Only once every get() has returned: the entry joins the workers before the window (the
    // owner) is destroyed.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Throws HttpError. The body is capped at `max_bytes` (after decoding). Any status is
    // returned; only transport failures throw. Safe to call from several threads at once.
    HttpResponse get(const std::string& url, std::size_t max_bytes);
    HttpResponse get_api(const std::string& url) { return get(url, options_.max_api_bytes); }
    HttpResponse get_package(const std::string& url) {
        return get(url, options_.max_package_bytes);
    }

    // Callable from any thread; returns at once. Transfers under way end within about a second.
    void close();
    bool closed() const { return closed_.load(); }

  private:
    struct Shared;
    HttpOptions options_;
    CaStore ca_store_;
    std::atomic<bool> closed_{false};
    std::unique_ptr<Shared> shared_;
};
