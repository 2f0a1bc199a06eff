#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/http_client.h"

// An HTTPS server inside the test process, on 127.0.0.1 at a free port, ready when the
// constructor returns. Its certificate is self-signed for IP 127.0.0.1 and made once per test
// run; a client trusts it through HttpOptions::ca_bundle = TestHttpsServer::certificate(), and
// a client without it must refuse the server. It speaks HTTP/1.1 only (cpp-httplib).
//
// Tests register answers per exact path (the query is ignored); a path without an answer gets
// 404 with an HTML page. Answers can be registered and replaced while the server runs. Every
// request is recorded with its headers, also those to unknown paths.
//
//     TestHttpsServer server;
//     server.answer("/v1/addons", 200, R"([...])");
//     server.redirect("/old", 301, "/v1/addons");
//     HttpClient http({.ca_bundle = TestHttpsServer::certificate().string()});
//     http.get_api(server.url("/old"));
//     EXPECT_EQ(server.requests().front().header("User-Agent"), "QuelmClient/1.1.1");
class TestHttpsServer {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    struct Request {
        std::string path;
        httplib::Headers headers;
        // The first value of the header `name` (any case); "" when it is missing.
        std::string header(const std::string& name) const;
    };

    TestHttpsServer();
    // Ends stalled and endless answers, stops the server and joins its threads.
    ~TestHttpsServer();
    TestHttpsServer(const TestHttpsServer&) = delete;
    TestHttpsServer& operator=(const TestHttpsServer&) = delete;

    // The PEM certificate of every TestHttpsServer of this run (and its key beside it).
    static const std::filesystem::path& certificate();
    // Options of a client that trusts that certificate and gives up connecting after 3 s.
    static HttpOptions client_options();
    static const std::filesystem::path& private_key();

    int port() const { return port_; }
    // "https://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path) const;

    // A handler of its own for `path`; it runs on one of the server's threads.
    void route(const std::string& path, Handler handler);
    // A fixed answer.
    void answer(const std::string& path, int status, std::string body,
                std::string content_type = "application/json");
    // A small HTML page such as a web server shows for an error (or a captive portal for 200).
    void answer_html(const std::string& path, int status);
    // A redirect (301, 302, 307, 308) to `location`, a path of this server or a full address.
    void redirect(const std::string& path, int status, const std::string& location);
    // 200 and a chunked body that never ends, until the client hangs up or the server stops.
    void answer_endless(const std::string& path);
    // 200 and the headers, then `first_bytes`, then nothing until release_stalled() or the
    // server stops.
    void answer_stalled(const std::string& path, std::string first_bytes = "{");
    // Reads the request and sends nothing at all until release_stalled() or the server stops.
    void answer_nothing(const std::string& path);
    // Lets the answers stalled at this moment end (the connection is then closed); later ones
    // stall again.
    void release_stalled();

    std::vector<Request> requests() const;
    std::size_t request_count(const std::string& path) const;
    // Waits until `count` requests for `path` have arrived; false if `timeout` passed first.
    bool wait_for_requests(const std::string& path, std::size_t count,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  private:
    void dispatch(const httplib::Request& request, httplib::Response& response);
    // Waits until release_stalled() or the server stops.
    void stall() const;

    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, Handler> handlers_;
    std::vector<Request> requests_;
    std::size_t releases_ = 0;
    std::atomic<bool> stopping_{false};
};
