/*
 * Runs a cpp-httplib HTTPS server on a thread of its own, with a self-signed certificate made once
 * per test program by the openssl tool. Every GET goes through dispatch, which records the request
 * and looks up the handler for its exact path under mutex_, then runs it outside the lock.
 * Stalling answers block in stall until the count releases_ moves or stopping_ is set; changed_
 * wakes them and wait_for_requests.
 */
#include "support/test_https_server.h"

#include <stdlib.h>

#include <stdexcept>

#include "support/child_process.h"

namespace {

// A self-signed certificate for 127.0.0.1, made with the openssl tool in a temporary folder
// that is removed when the test program ends.
struct TestCertificate {
    std::filesystem::path folder;
    std::filesystem::path cert;
    std::filesystem::path key;

    TestCertificate() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quelm-test-tls-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a folder for the test certificate");
        }
        folder = pattern;
        cert = folder / "cert.pem";
        key = folder / "key.pem";
        const int status = run_process(
            {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", key.string(), "-out", cert.string(), "-days", "3650", "-subj",
             "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"});
        if (status != 0 || !std::filesystem::exists(cert) || !std::filesystem::exists(key)) {
            throw std::runtime_error("openssl could not make the test certificate (status " +
                                     std::to_string(status) + ")");
        }
    }
    ~TestCertificate() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// A function-local static: made on first use, once per process, and destroyed at exit, which
// removes its folder.
const TestCertificate& test_certificate() {
    static const TestCertificate certificate;
    return certificate;
}

}  // namespace

std::string TestHttpsServer::Request::header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

HttpOptions TestHttpsServer::client_options() {
    HttpOptions options;
    options.ca_bundle = certificate().string();
    options.connect_timeout = std::chrono::seconds(3);
    return options;
}

const std::filesystem::path& TestHttpsServer::certificate() {
    return test_certificate().cert;
}

const std::filesystem::path& TestHttpsServer::private_key() {
    return test_certificate().key;
}

// Asking for the certificate here makes it, if no earlier call did.
TestHttpsServer::TestHttpsServer() : server_(certificate().c_str(), private_key().c_str()) {
    if (!server_.is_valid()) {
        throw std::runtime_error("the test HTTPS server could not load its certificate");
    }
    // The regex matches every GET path, so routing by exact path happens in dispatch, where
    // handlers can change while the server runs.
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        dispatch(request, response);
    });
    // Binds now so port_ is known before the accepting thread starts; a value of 0 or below means
    // the bind failed.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("the test HTTPS server could not bind to 127.0.0.1");
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // cpp-httplib 0.11 has no wait_until_ready(). The socket already listens, so this only
    // waits for the accepting thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every millisecond for at most 10 s; running out of time does not throw.
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// stopping_ is set before release_stalled takes the lock and notifies, so a stalled handler that
// wakes sees it; the endless provider also checks it. Only then is the server stopped and its
// thread joined.
TestHttpsServer::~TestHttpsServer() {
    stopping_.store(true);
    release_stalled();
    server_.stop();
    thread_.join();
}

std::string TestHttpsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void TestHttpsServer::route(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(handler);
}

void TestHttpsServer::answer(const std::string& path, int status, std::string body,
                             std::string content_type) {
    route(path, [status, body = std::move(body), content_type = std::move(content_type)](
                    const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, content_type.c_str());
    });
}

void TestHttpsServer::answer_html(const std::string& path, int status) {
    const std::string code = std::to_string(status);
    answer(path, status,
           "<!DOCTYPE html>\n<html><head><title>" + code + "</title></head><body><h1>" + code +
               "</h1><p>The server could not answer this request.</p></body></html>\n",
           "text/html; charset=utf-8");
}

void TestHttpsServer::redirect(const std::string& path, int status, const std::string& location) {
    route(path, [status, location](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(location, status);
    });
}

void TestHttpsServer::answer_endless(const std::string& path) {
    // Each call of the provider sends 64 KiB; returning false once stopping_ is set or the write
    // fails ends the body.
    route(path, [this](const httplib::Request&, httplib::Response& response) {
        // Not a compressible type, so the bytes on the wire are the bytes counted.
        response.set_chunked_content_provider(
            "application/octet-stream", [this](std::size_t, httplib::DataSink& sink) {
                static const std::string chunk(64 * 1024, 'x');
                return !stopping_.load() && sink.write(chunk.data(), chunk.size());
            });
    });
}

void TestHttpsServer::answer_stalled(const std::string& path, std::string first_bytes) {
    route(path, [this, first_bytes = std::move(first_bytes)](const httplib::Request&,
                                                             httplib::Response& response) {
        response.set_chunked_content_provider(
            "application/octet-stream", [this, first_bytes](std::size_t, httplib::DataSink& sink) {
                // After the optional first bytes the provider blocks; returning false afterwards
                // aborts the body.
                if (!first_bytes.empty()) {
                    sink.write(first_bytes.data(), first_bytes.size());
                }
                stall();
                return false;  // drops the connection mid-body
            });
    });
}

void TestHttpsServer::answer_nothing(const std::string& path) {
    route(path, [this](const httplib::Request&, httplib::Response& response) {
        // Blocks before setting anything; once released, the answer is 503.
        stall();
        response.status = 503;
    });
}

// releases_ is a generation count that stall compares with the value it saw on entry. With
// releases_ at 2, a handler stalled now waits for a change; this call makes it 3 and wakes it,
// while a later stall records 3 and waits again.
void TestHttpsServer::release_stalled() {
    {
        std::lock_guard lock(mutex_);
        ++releases_;
    }
    changed_.notify_all();
}

void TestHttpsServer::stall() const {
    std::unique_lock lock(mutex_);
    const auto releases = releases_;
    changed_.wait(lock, [&] { return releases_ != releases || stopping_.load(); });
}

std::vector<TestHttpsServer::Request> TestHttpsServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t TestHttpsServer::request_count(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& request : requests_) {
        count += request.path == path ? 1 : 0;
    }
    return count;
}

// The predicate is checked again each time dispatch notifies after recording a request; at the
// timeout its last result is returned.
bool TestHttpsServer::wait_for_requests(const std::string& path, std::size_t count,
                                        std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        std::size_t seen = 0;
        for (const auto& request : requests_) {
            seen += request.path == path ? 1 : 0;
        }
        return seen >= count;
    });
}

// The handler is copied under the lock and run after it is released, since stall takes the same
// mutex and a handler may run for long.
void TestHttpsServer::dispatch(const httplib::Request& request, httplib::Response& response) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({request.path, request.headers});
        if (const auto found = handlers_.find(request.path); found != handlers_.end()) {
            handler = found->second;
        }
    }
    changed_.notify_all();
    if (handler) {
        handler(request, response);
    } else {
        response.status = 404;
        response.set_content("<html><body><h1>404 Not Found</h1></body></html>\n", "text/html");
    }
}
