/*
 * Implements the e2e fixture: the constructor sets up an environment shared by every end-to-end
 * test, and the start methods launch the catalogue server and the client as child processes.
 * wait_for_log polls the client's log until a check passes, the program exits or the deadline
 * passes. stop_client ends the program with SIGTERM, and the expect methods compare the log,
 * config and backup archives with what a run should leave. RefusingPort holds a bound loopback
 * port that is never listened on.
 */
#include "e2e_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/folder_tree.h"
#include "support/log_lines.h"
#include "support/scoped_current_path.h"
#include "support/zip_inspection.h"

namespace fs = std::filesystem;

const std::set<std::string> E2eFixture::usable_flavors = {"retail", "classic", "classic_era",
                                                          "anniversary"};

E2eFixture::E2eFixture() {
    const auto home = dir.make_folder("home");
    const auto runtime = dir.make_folder("runtime");
    // The XDG base directory rules require the runtime folder to be accessible by its owner only.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const std::vector<std::pair<std::string, std::string>> variables = {
        {"QT_QPA_PLATFORM", "offscreen"},
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
        {"XDG_RUNTIME_DIR", runtime.string()},
        // Present, with any value, it keeps the program from asking for a newer version of
        // itself.
        {"QUELMCLIENT_DISABLE_UPDATE", ""},
    };
    for (const auto& [name, value] : variables) {
        // Each ScopedEnv is held in the fixture, so every variable stays set for the fixture's
        // whole lifetime.
        environment_.push_back(std::make_unique<ScopedEnv>(name, value));
    }
}

fs::path E2eFixture::make_demo_world() {
    const auto world = dir.path() / "world";
    // Builds a demo installation with the repository's script; any nonzero status throws, so a
    // test never runs on a half-built world.
    const int status = run_process(
        {"bash", (fs::path(QUELM_SOURCE_DIR) / "scripts" / "demo-data").string(), world.string()});
    if (status != 0) {
        throw std::runtime_error("scripts/demo-data failed with status " + std::to_string(status));
    }
    return world / "World of Warcraft";
}

std::string E2eFixture::start_catalogue_server() {
    // Port 0 lets the system choose a free port; the server reports its address as the first line
    // of its standard output.
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{QUELM_CATALOGUE_SERVER_EXE, "--root", catalogue_folder().string(),
                                 "--port", "0"},
        ChildProcess::Output::capture, ChildProcess::Output::discard);
    const auto url = server_->read_line(deadline);
    // rfind with position 0 is a starts-with test; a missing line or a line of any other form
    // throws.
    if (!url || url->rfind("https://127.0.0.1:", 0) != 0) {
        throw std::runtime_error("the catalogue service gave no address: " + url.value_or(""));
    }
    return *url;
}

void E2eFixture::start_client(const fs::path& working_folder, const std::string& api_url,
                              const std::vector<std::string>& arguments,
                              ChildProcess::Output standard_output,
                              ChildProcess::Output standard_error) {
    // These settings and the current folder only need to last while the child starts, since it
    // inherits them.
    ScopedEnv url("QUELMCLIENT_API_URL", api_url);
    ScopedEnv bundle("QUELMCLIENT_CA_BUNDLE", ca_bundle().string());
    ScopedCurrentPath folder(working_folder);
    // The log of an earlier run would satisfy the waits before this run has written a line.
    fs::remove(config_dir() / "log.txt");
    std::vector<std::string> command = {QUELM_CLIENT_EXE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    client_ = std::make_unique<ChildProcess>(command, standard_output, standard_error);
}

::testing::AssertionResult E2eFixture::wait_for_log(const std::string& what,
                                                    const LogCheck& check) {
    // Each round reads the log first, so a line written just before the program exits still
    // counts; the 50 ms wait for exit is also the polling interval.
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (true) {
        const auto lines = log();
        if (check(lines)) {
            return ::testing::AssertionSuccess();
        }
        if (const auto status = client_->wait_for(std::chrono::milliseconds(50))) {
            return ::testing::AssertionFailure() << "the program ended with status " << *status
                                                 << " before " << what << "; its log:\n"
                                                 << log_text();
        }
        if (std::chrono::steady_clock::now() >= end) {
            return ::testing::AssertionFailure()
                   << "no " << what << " within " << deadline.count() << " s; the log:\n"
                   << log_text();
        }
    }
}

int E2eFixture::stop_client() {
    client_->send_signal(SIGTERM);
    // Waits up to the same deadline as the log waits.
    const auto status = client_->wait_for(deadline);
    if (!status) {
        ADD_FAILURE() << "the program did not end within " << deadline.count()
                      << " s of SIGTERM; its log:\n"
                      << log_text();
        client_.reset();  // SIGTERM again, then SIGKILL
        return -1;
    }
    client_.reset();
    return *status;
}

E2eFixture::LogLines E2eFixture::log() const {
    return log_lines(config_dir() / "log.txt");
}

std::string E2eFixture::log_text() const {
    std::string text;
    for (const auto& line : log()) {
        text += "  " + line + "\n";
    }
    return text;
}

void E2eFixture::expect_closed_cleanly(int status) const {
    EXPECT_EQ(status, 0) << log_text();
    const auto lines = log();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[INFO] Closing application") << log_text();
    // Exactly one closing line, and it is the last line of the log.
    EXPECT_EQ(count_of(lines, "[INFO] Closing application"), 1u);
}

void E2eFixture::expect_first_config(const fs::path& installation) const {
    // The whole file must match byte for byte; the path is canonical, so links in the test folder
    // are resolved in it.
    EXPECT_EQ(file_content(config_dir() / "config.ini"),
              "[DEFAULT]\n"
              "wowpath = \n"
              "ptrsupport = False\n"
              "disableselfupdate = True\n"
              "\n"
              "[Main]\n"
              "wowpath = " +
                  fs::canonical(installation).string() +
                  "\n"
                  "\n");
}

// For each flavor, the expected name uses the first stamp whose archive exists, or the first stamp
// if none does, so any stray or missing archive makes the sets differ.
void E2eFixture::expect_backups(const fs::path& installation, const std::set<std::string>& flavors,
                                const std::set<std::string>& stamps) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(backups_dir())) {
        names.insert(entry.path().filename().string());
    }
    std::set<std::string> expected_names;
    for (const auto& flavor : flavors) {
        const auto found = std::find_if(stamps.begin(), stamps.end(), [&](const auto& stamp) {
            return names.count(flavor + "_" + stamp + ".zip") != 0;
        });
        expected_names.insert(flavor + "_" + (found == stamps.end() ? *stamps.begin() : *found) +
                              ".zip");
    }
    ASSERT_EQ(names, expected_names);

    const auto root = fs::canonical(installation);
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        // Drops the 11-character stamp and extension: retail_ followed by six digits and .zip, 17
        // characters in all, leaves retail.
        const auto flavor = name.substr(0, name.size() - std::string("_DDMMYY.zip").size());
        const auto wtf = root / ("_" + flavor + "_") / "WTF";
        std::map<std::string, std::string> expected;
        for (const auto& [relative, content] : folder_tree(wtf)) {
            if (content != "<folder>") {
                // Entry names are the WTF folder's path without its root, such as
                // tmp/.../_retail_/WTF/Config.wtf, in generic separators; folders are left out
                // because archive entries hold only files.
                expected[(wtf.relative_path() / relative).generic_string()] = content;
            }
        }
        std::map<std::string, std::string> archived;
        for (const auto& entry : read_zip_with_libzip(backups_dir() / name)) {
            EXPECT_EQ(entry.method, 8) << entry.name;  // deflate
            archived[entry.name] = entry.content;
        }
        EXPECT_EQ(archived, expected);
    }
}

std::size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
    // The cast turns the signed count into the unsigned type that tests compare against.
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return count_of(lines, line) != 0;
}

// Today's local date as DDMMYY, the stamp that backup archive names use; 16 bytes is ample room
// for six digits.
std::string today_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%d%m%y", &local);
    return text;
}

RefusingPort::RefusingPort() {
    // Bound but never listened on, so a connection to this port is refused at once.
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address asks for port 0; getsockname then reads back the port the system chose.
    socklen_t length = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot bind a local port");
    }
    port_ = ntohs(address.sin_port);
}

// Closing the socket frees the port.
RefusingPort::~RefusingPort() {
    ::close(socket_);
}

// A client pointed at this address gets a refused connection.
std::string RefusingPort::url() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}
