/*
 * Exercises HttpClient against a local HTTPS test server whose certificate the client is told to
 * trust. The tests cover redirect following and the user agent, error statuses returned as
 * responses, and transport failures that must throw HttpError with a recognisable message. They
 * also cover a refused connection, the size cap on decoded bodies, close() from another thread,
 * concurrent requests and HTTP/2 negotiation with a separate server program. FailureCase values
 * drive one parameterised test over the failure kinds.
 */
#include "core/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <thread>

#include "support/child_process.h"
#include "support/loopback_port.h"
#include "support/temp_dir.h"
#include "support/test_https_server.h"

namespace {

// Checked on every request, redirected ones included.
const std::string user_agent = "QuelmClient/1.1.1";

// Trusts the test server's certificate. A default HttpOptions does not, which the
// UntrustedCertificate case relies on.
HttpOptions trusting_options() {
    HttpOptions options;
    options.ca_bundle = TestHttpsServer::certificate().string();
    return options;
}

// Runs `get` and returns the HttpError's message; fails the test when nothing is thrown.
std::string transport_error(const std::function<void()>& get) {
    try {
        get();
    } catch (const HttpError& error) {
        return error.what();
    }
    // Records the failure but goes on, so the caller's substring check runs against an empty
    // message.
    ADD_FAILURE() << "the request did not fail";
    return {};
}

class HttpClientTest : public ::testing::Test {
  protected:
    TestHttpsServer server;
};

TEST_F(HttpClientTest, FollowsFiveRedirectsAndSendsTheUserAgentEveryTime) {
    server.redirect("/1", 301, server.url("/2"));
    server.redirect("/2", 302, "/3");  // relative, resolved against the last address
    server.redirect("/3", 307, server.url("/4"));
    server.redirect("/4", 308, server.url("/5"));
    server.redirect("/5", 301, server.url("/final"));
    server.answer("/final", 200, R"({"ok":true})");
    HttpClient http(trusting_options());

    const HttpResponse response = http.get_api(server.url("/1"));

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"ok":true})");
    EXPECT_EQ(response.http_version, 1) << "cpp-httplib speaks HTTP/1.1: the offer falls back";
    const auto requests = server.requests();
    // Six requests: the five redirecting addresses plus the final one, so five redirects are
    // followed.
    ASSERT_EQ(requests.size(), 6u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("User-Agent"), user_agent) << request.path;
    }
}

// Error statuses are returned as responses rather than thrown, both by get_package and by get_api.
TEST_F(HttpClientTest, ReturnsTheStatusAndBodyOfErrorAnswers) {
    server.answer_html("/missing", 404);
    server.answer("/busy", 503, "try later", "text/plain");
    HttpClient http(trusting_options());

    const HttpResponse missing = http.get_package(server.url("/missing"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_NE(missing.body.find("<html>"), std::string::npos);

    const HttpResponse busy = http.get_api(server.url("/busy"));
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.body, "try later");
}

// setup scripts the server for "/start". trust_server false uses default options, and
// expected_in_message is a substring the error must contain.
struct FailureCase {
    std::string name;
    std::function<void(TestHttpsServer&)> setup;
    bool trust_server = true;
    std::string expected_in_message;
};

// Names the case in test listings.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class HttpClientFailureTest : public ::testing::TestWithParam<FailureCase> {
  protected:
    TestHttpsServer server;
};

TEST_P(HttpClientFailureTest, FailsWithHttpError) {
    const FailureCase& failure = GetParam();
    failure.setup(server);
    HttpOptions options = failure.trust_server ? trusting_options() : HttpOptions{};
    // A one-second stall limit keeps the stalled cases short.
    options.low_speed_time = std::chrono::seconds(1);
    // 256 * 1024 = 262144, the number the EndlessBody case expects in its message.
    options.max_api_bytes = 256 * 1024;
    HttpClient http(options);

    const std::string message = transport_error([&] { http.get_api(server.url("/start")); });

    EXPECT_NE(message.find(failure.expected_in_message), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Transport, HttpClientFailureTest,
    ::testing::Values(
        FailureCase{"UntrustedCertificate",
                    [](TestHttpsServer& s) { s.answer("/start", 200, "[]"); }, false,
                    "certificate"},
        FailureCase{"RedirectToHttp",
                    [](TestHttpsServer& s) {
                        // The redirect leads to plain http on the same port and must be refused
                        // rather than followed.
                        s.redirect("/start", 302,
                                   "http://127.0.0.1:" + std::to_string(s.port()) + "/plain");
                    },
                    true, "Protocol \"http\" not supported"},
        FailureCase{"RedirectLoop", [](TestHttpsServer& s) { s.redirect("/start", 302, "/start"); },
                    true, "Maximum (5) redirects"},
        FailureCase{"SixRedirects",
                    [](TestHttpsServer& s) {
                        // /start→/r1 and then /r1 up to /r5 each to the next name make six hops
                        // before /r6 answers, one more than the limit.
                        s.redirect("/start", 301, "/r1");
                        for (int i = 1; i < 6; ++i) {
                            s.redirect("/r" + std::to_string(i), 301, "/r" + std::to_string(i + 1));
                        }
                        s.answer("/r6", 200, "[]");
                    },
                    true, "Maximum (5) redirects"},
        FailureCase{"StalledBeforeTheHeaders",
                    [](TestHttpsServer& s) { s.answer_nothing("/start"); }, true, "too slow"},
        FailureCase{"StalledInTheBody",
                    [](TestHttpsServer& s) { s.answer_stalled("/start", "[{"); }, true, "too slow"},
        FailureCase{"EndlessBody", [](TestHttpsServer& s) { s.answer_endless("/start"); }, true,
                    "larger than 262144 bytes"}),
    [](const auto& info) { return info.param.name; });

TEST(HttpClientRefusedTest, NoServerIsATransportError) {
    HttpClient http(trusting_options());
    const std::string message = transport_error([&] {
        // A free loopback port with nothing listening, so the connection is refused.
        http.get_api("https://127.0.0.1:" + std::to_string(free_loopback_port()) + "/addons");
    });
    // "onnect" matches a message whether it says "Connect" or "connect".
    EXPECT_NE(message.find("onnect"), std::string::npos) << message;
}

TEST_F(HttpClientTest, TheCapCountsDecodedBytes) {
    // Highly compressible, so it travels compressed and only decoding reveals its size.
    const std::string body = "[" + std::string(2 * 1024 * 1024, ' ') + "]";
    server.answer("/big", 200, body, "application/json");
    HttpClient http(trusting_options());

    // The body is 2 * 1024 * 1024 + 2 = 2097154 bytes. A cap of exactly that passes, and one byte
    // less fails.
    EXPECT_EQ(http.get(server.url("/big"), body.size()).body, body);
    const std::string message =
        transport_error([&] { http.get(server.url("/big"), body.size() - 1); });
    EXPECT_NE(message.find("larger than"), std::string::npos) << message;

    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    // The client offers gzip, which lets the server send the body compressed.
    EXPECT_NE(requests.front().header("Accept-Encoding").find("gzip"), std::string::npos);
}

TEST_F(HttpClientTest, CloseAbortsARunningTransferAndRefusesNewOnes) {
    server.answer_nothing("/slow");
    server.answer("/fine", 200, "[]");
    // No stall time-out to speak of: only close() can end the transfer before the test's own
    // time limit.
    HttpOptions options = trusting_options();
    options.low_speed_time = std::chrono::hours(1);
    HttpClient http(options);

    std::string message;
    std::thread worker(
        [&] { message = transport_error([&] { http.get_api(server.url("/slow")); }); });
    // Waits until the request has reached the server, so close() interrupts a transfer in progress
    // rather than one not yet sent.
    ASSERT_TRUE(server.wait_for_requests("/slow", 1));
    http.close();
    worker.join();

    EXPECT_NE(message.find("closed"), std::string::npos) << message;
    EXPECT_TRUE(http.closed());
    const std::string refused = transport_error([&] { http.get_api(server.url("/fine")); });
    EXPECT_NE(refused.find("closed"), std::string::npos) << refused;
    // After close, a new request fails without ever reaching the server.
    EXPECT_EQ(server.request_count("/fine"), 0u);
}

TEST_F(HttpClientTest, ServesTwoThreadsAtOnce) {
    // Each answer waits until both requests have arrived, so a client that serialised its
    // requests would get two 503s.
    server.route("/together", [this](const httplib::Request&, httplib::Response& response) {
        const bool both = server.wait_for_requests("/together", 2);
        response.status = both ? 200 : 503;
        response.set_content(both ? "together" : "alone", "text/plain");
    });
    HttpClient http(trusting_options());

    HttpResponse first;
    HttpResponse second;
    std::thread one([&] { first = http.get_api(server.url("/together")); });
    std::thread two([&] { second = http.get_api(server.url("/together")); });
    one.join();
    two.join();

    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(second.status, 200);
    // Only the first body is checked; both statuses being 200 already shows that both requests
    // waited together.
    EXPECT_EQ(first.body, "together");
}

TEST(HttpClientHttp2Test, NegotiatesHttp2WithAnHttp2Server) {
    const auto nghttpd = find_program("nghttpd");
    // Fails rather than skips when the server program is absent.
    ASSERT_TRUE(nghttpd) << "nghttpd (Debian package nghttp2-server) is not installed";
    TempDir htdocs;
    htdocs.write_file("addons.json", R"([{"h2":true}])");
    const int port = free_loopback_port();
    ChildProcess server({nghttpd->string(), "-a", "127.0.0.1", "-d", htdocs.path().string(),
                         std::to_string(port), TestHttpsServer::private_key().string(),
                         TestHttpsServer::certificate().string()});
    HttpClient http(trusting_options());
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/addons.json";

    std::optional<HttpResponse> response;
    // Up to 500 tries 20 ms apart, about ten seconds, give the child server time to start
    // listening.
    for (int attempt = 0; attempt < 500 && !response; ++attempt) {
        try {
            response = http.get_api(url);
        } catch (const HttpError&) {  // not listening yet
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    ASSERT_TRUE(response) << "nghttpd did not answer on port " << port;
    // Unlike the test server, this one speaks HTTP/2, so the client's offer is accepted.
    EXPECT_EQ(response->http_version, 2);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, R"([{"h2":true}])");
}

}  // namespace
