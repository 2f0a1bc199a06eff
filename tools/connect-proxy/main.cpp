// A small HTTP proxy for the tests: it opens CONNECT tunnels, as every proxy does for https, on
// 127.0.0.1, and serves an automatic configuration script that names itself. It prints its
// address on the first line of its output, then one line per tunnel asked for:
//
//     http://127.0.0.1:41234
//     CONNECT 127.0.0.1:39117
//
// usage: connect-proxy [--port N]. SIGTERM or SIGINT ends it.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace {

// Serialises stdout writes from the per-connection threads so each printed line arrives whole.
std::mutex output_mutex;

void print_line(const std::string& line) {
    const std::lock_guard lock(output_mutex);
    // std::endl flushes, so a test reading the pipe sees each line as soon as it is printed.
    std::cout << line << std::endl;
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that would
        // end the whole proxy; partial sends loop until every byte is out.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// The request head, up to and with its blank line; what came after it stays in `rest`.
std::optional<std::string> read_head(int fd, std::string& rest) {
    std::string data;
    std::array<char, 4096> buffer{};
    // The whole buffer is searched each round, so a terminator split across two recv calls is
    // still found; a head passing 65536 bytes without one, or a connection closing first, gives
    // nullopt.
    while (data.find("\r\n\r\n") == std::string::npos) {
        if (data.size() > 65536) {
            return std::nullopt;
        }
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) {
            return std::nullopt;
        }
        data.append(buffer.data(), static_cast<std::size_t>(got));
    }
    // Bytes read past the blank line, such as a TLS handshake sent right after CONNECT, stay in
    // rest and are forwarded to the server before relaying.
    const auto end = data.find("\r\n\r\n") + 4;
    rest = data.substr(end);
    return data.substr(0, end);
}

int connect_to(const std::string& authority) {
    // rfind takes the last colon, so "[::1]:443" splits into host "[::1]" and port "443", and the
    // brackets are then stripped for getaddrinfo.
    const auto colon = authority.rfind(':');
    if (colon == std::string::npos) {
        return -1;
    }
    std::string host = authority.substr(0, colon);
    if (host.size() > 1 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), authority.substr(colon + 1).c_str(), &hints, &found) != 0) {
        return -1;
    }
    int fd = -1;
    // Tries each resolved address in order and stops at the first that connects; -1 is returned if
    // none does.
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

// Copies bytes both ways until either side closes.
void relay(int client, int server) {
    std::array<pollfd, 2> fds{pollfd{client, POLLIN, 0}, pollfd{server, POLLIN, 0}};
    std::array<char, 16384> buffer{};
    // Blocks without a timeout; a recv of zero or an error on either side ends both directions at
    // once.
    while (::poll(fds.data(), fds.size(), -1) > 0) {
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            const ssize_t got = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
            if (got <= 0 ||
                !send_all(fds[1 - i].fd, {buffer.data(), static_cast<std::size_t>(got)})) {
                return;
            }
        }
    }
}

void serve(int client, int own_port) {
    std::string rest;
    const auto head = read_head(client, rest);
    if (head) {
        const auto line_end = head->find("\r\n");
        const std::string line = head->substr(0, line_end);
        const auto first_space = line.find(' ');
        const auto second_space = line.find(' ', first_space + 1);
        const std::string method = line.substr(0, first_space);
        const std::string target = line.substr(first_space + 1, second_space - first_space - 1);
        if (method == "CONNECT") {
            print_line("CONNECT " + target);
            const int server = connect_to(target);
            if (server < 0) {
                send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            } else {
                // The 200 reply goes out before any server bytes, so the client sees it before
                // tunnelled data starts flowing.
                if (send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n") &&
                    send_all(server, rest)) {
                    relay(client, server);
                }
                ::close(server);
            }
        } else if (method == "GET" && target.ends_with("/proxy.pac")) {
            const std::string script =
                "function FindProxyForURL(url, host) { return \"PROXY "
                "127.0.0.1:" +
                std::to_string(own_port) + "\"; }\n";
            send_all(client,
                     "HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig"
                     "\r\nConnection: close\r\nContent-Length: " +
                         std::to_string(script.size()) + "\r\n\r\n" + script);
        } else {
            send_all(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
        }
    }
    ::close(client);
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    // With no arguments port stays 0, so bind picks a free port, which getsockname then reads back
    // into address.
    if (argc == 3 && std::string(argv[1]) == "--port") {
        port = std::atoi(argv[2]);
    } else if (argc != 1) {
        std::cerr << "usage: connect-proxy [--port N]\n";
        return 2;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("connect-proxy");
        return 1;
    }
    const int own_port = ntohs(address.sin_port);
    // Printed only after listen succeeds, so a test reading this first line can connect at once.
    print_line("http://127.0.0.1:" + std::to_string(own_port));
    while (true) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client >= 0) {
            // Each connection runs on its own detached thread, and serve closes the client socket;
            // this loop never exits, so only a signal ends the process.
            std::thread(serve, client, own_port).detach();
        }
    }
}
