// A small catalogue service for the demo and the end-to-end tests: serves a catalogue folder
// over HTTPS on 127.0.0.1. See README.md.

#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "catalogue_folder.h"
#include "self_signed_certificate.h"

namespace fs = std::filesystem;

namespace {

// A port of 0, the default, asks for any free port.
struct Arguments {
    fs::path root;
    int port = 0;
    fs::path cert;
    fs::path key;
};

const char* usage = "usage: catalogue-server --root DIR [--port N] [--cert FILE --key FILE]\n";

std::optional<Arguments> parse_arguments(int argc, char** argv) {
    Arguments arguments;
    // Each option takes the next argument as its value, so an option left without one makes the
    // whole line invalid; an unknown option does as well, and when an option is repeated the last
    // value counts.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            return std::nullopt;
        }
        const std::string value = argv[++i];
        if (option == "--root") {
            arguments.root = value;
        } else if (option == "--port") {
            char* end = nullptr;
            const long port = std::strtol(value.c_str(), &end, 10);
            // "8443" passes; "80x" stops strtol at "x" and is refused, and an empty value is
            // refused before *end is looked at.
            if (value.empty() || *end != '\0' || port < 0 || port > 65535) {
                return std::nullopt;
            }
            arguments.port = static_cast<int>(port);
        } else if (option == "--cert") {
            arguments.cert = value;
        } else if (option == "--key") {
            arguments.key = value;
        } else {
            return std::nullopt;
        }
    }
    // The root is required, and --cert and --key must come together or not at all.
    if (arguments.root.empty() || arguments.cert.empty() != arguments.key.empty()) {
        return std::nullopt;
    }
    return arguments;
}

// The given certificate, or the folder's own, made at the first start.
void choose_certificate(Arguments& arguments) {
    if (!arguments.cert.empty()) {
        return;
    }
    const fs::path folder = arguments.root / "tls";
    arguments.cert = folder / "cert.pem";
    arguments.key = folder / "key.pem";
    // If either file is missing, both are written anew, so a certificate never ends up paired with
    // another key; files that already exist are kept from one start to the next.
    if (!fs::exists(arguments.cert) || !fs::exists(arguments.key)) {
        fs::create_directories(folder);
        write_self_signed_certificate(arguments.cert, arguments.key);
        std::cerr << "made a self-signed certificate: " << arguments.cert.string() << "\n";
    }
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void not_found(httplib::Response& response) {
    response.status = 404;
    response.set_content("not found\n", "text/plain");
}

// The service's address as the request named it: a client that came through "localhost" gets
// package addresses it can check against the certificate's name (curl's Schannel code matches
// names only, not addresses).
std::string address_asked_for(const httplib::Request& request, const std::string& base_url) {
    const std::string port = base_url.substr(base_url.rfind(':'));
    return request.get_header_value("Host") == "localhost" + port ? "https://localhost" + port
                                                                  : base_url;
}

void add_routes(httplib::Server& server, const CatalogueFolder& folder,
                const std::string& base_url) {
    // The folder is captured by reference and must outlive the server; base_url is captured by
    // value.
    server.Get("/v1/addons", [&folder, base_url](const httplib::Request& request,
                                                 httplib::Response& response) {
        try {
            response.set_content(folder.addons_json(address_asked_for(request, base_url)),
                                 "application/json");
        } catch (const std::exception& error) {
            // When the catalogue cannot be built, for example when Tavro or Quelm is missing, the
            // client gets 503 with the reason as plain text.
            response.status = 503;
            response.set_content(std::string(error.what()) + "\n", "text/plain");
        }
    });
    // Each group matches a single path segment; package_file still refuses names such as "..",
    // which the pattern lets through.
    server.Get(R"(/packages/([^/]+)/([^/]+))",
               [&folder](const httplib::Request& request, httplib::Response& response) {
                   const auto file = folder.package_file(request.matches[1], request.matches[2]);
                   if (!file) {
                       return not_found(response);
                   }
                   response.set_content(read_file(*file), "application/zip");
               });
    // This is registered before the general client route below, whose pattern also matches
    // "/v1/client/version".
    server.Get(
        "/v1/client/version", [&folder](const httplib::Request&, httplib::Response& response) {
            const auto version = folder.client_version();
            if (!version) {
                return not_found(response);
            }
            response.set_content(nlohmann::json{{"version", *version}}.dump(), "application/json");
        });
    server.Get(R"(/v1/client/([^/]+))",
               [&folder](const httplib::Request& request, httplib::Response& response) {
                   const auto file = folder.client_file(request.matches[1]);
                   if (!file) {
                       return not_found(response);
                   }
                   response.set_content(read_file(*file), "application/octet-stream");
               });
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        std::cerr << request.method << " " << request.path << " " << response.status << "\n";
    });
}

// SIGTERM and SIGINT are blocked in every thread and taken here, where stopping the server is
// safe (a signal handler could not call it).
std::thread stop_on_signal(httplib::Server& server, const sigset_t& signals) {
    // The signal set is copied into the thread, while the server is used by reference and must
    // outlive the thread.
    return std::thread([&server, signals] {
        int signal_number = 0;
        // sigwait returns once SIGTERM or SIGINT is pending; this works because both are blocked,
        // so they wait here instead of being delivered.
        sigwait(&signals, &signal_number);
        server.stop();
    });
}

}  // namespace

// Exit codes: 2 for bad arguments or a missing root folder, 1 when the certificate, binding or
// listening fails, 0 when listening ends normally.
int main(int argc, char** argv) {
    auto arguments = parse_arguments(argc, argv);
    if (!arguments) {
        std::cerr << usage;
        return 2;
    }
    try {
        if (!fs::is_directory(arguments->root)) {
            std::cerr << "catalogue-server: no folder " << arguments->root.string() << "\n";
            return 2;
        }
        choose_certificate(*arguments);
    } catch (const std::exception& error) {
        std::cerr << "catalogue-server: " << error.what() << "\n";
        return 1;
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // The mask is set before the server and the stopper thread exist, so every thread created
    // afterwards inherits it and only sigwait takes these signals.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    httplib::SSLServer server(arguments->cert.c_str(), arguments->key.c_str());
    if (!server.is_valid()) {
        std::cerr << "catalogue-server: cannot use the certificate " << arguments->cert.string()
                  << " with the key " << arguments->key.string() << "\n";
        return 1;
    }
    int port = arguments->port;
    if (port == 0) {
        // bind_to_any_port returns the chosen port, or a value of 0 or less on failure;
        // bind_to_port returns only success, which is mapped to -1 so that one test covers both
        // cases.
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0) {
        // The port shown is the one requested, so it is 0 when any port was asked for.
        std::cerr << "catalogue-server: cannot listen on 127.0.0.1:" << arguments->port << "\n";
        return 1;
    }
    const std::string base_url = "https://127.0.0.1:" + std::to_string(port);
    // Declared before the routes are added and alive until main returns after the join, so the
    // references held by the handlers stay valid.
    const CatalogueFolder folder(arguments->root);
    add_routes(server, folder, base_url);

    std::thread stopper = stop_on_signal(server, signals);
    // The socket listens already: a client that reads this line can connect at once.
    std::cout << base_url << std::endl;
    const bool listened = server.listen_after_bind();
    ::kill(::getpid(), SIGTERM);  // ends the waiting thread if listening ended by itself
    stopper.join();
    // listen_after_bind reports whether listening ended normally, and that result sets the exit
    // status.
    return listened ? 0 : 1;
}
