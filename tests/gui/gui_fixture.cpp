/*
 * Implements the GUI fixture. The constructor and destructor join the shared workers and empty the
 * shared app queue, so no test sees an earlier test's messages. Helpers lay out an installation,
 * TOC files, a catalogue served as JSON and a fake game process. options() points the core at the
 * temp folders and the test server, with a fixed clock, no registry and the recording desktop and
 * scripted dialogs. Log helpers read log.txt and match lines by prefix, and the layout helpers
 * read positions from the window's grids.
 */
#include "gui_fixture.h"

#include <algorithm>

#include "base/app_queue.h"
#include "base/log.h"
#include "base/workers.h"
#include "support/folder_tree.h"
#include "support/log_lines.h"
#include "support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

// Takes messages until try_take finds none and discards each one.
void drain_queue() {
    while (app_queue().try_take()) {
    }
}

}  // namespace

GuiFixture::GuiFixture() {
    // Messages of an earlier test's workers must not reach this test's window.
    workers().join_all();
    drain_queue();
}

GuiFixture::~GuiFixture() {
    // The window goes first. Workers may still post to the queue, so the queue is drained only
    // after they are joined, and logging shuts down last.
    window.reset();
    workers().join_all();
    drain_queue();
    qlog::shutdown();
}

void GuiFixture::make_installation(const std::vector<std::string>& flavor_folders) const {
    // The launcher is written as an empty file; each flavor folder gets its Interface/AddOns path.
    dir.write_file(installation() / "World of Warcraft Launcher.exe");
    for (const auto& flavor : flavor_folders) {
        fs::create_directories(installation() / flavor / "Interface" / "AddOns");
    }
}

void GuiFixture::install_toc(const std::string& flavor_folder, const std::string& addon,
                             const std::string& version) const {
    // For example, ("_retail_", "Tavro", "13.74") writes Tavro/Tavro_Mainline.toc with the line
    // "## Version: 13.74".
    write_file(
        installation() / flavor_folder / "Interface" / "AddOns" / addon / (addon + "_Mainline.toc"),
        "## Interface: 110002\n## Title: " + addon + "\n## Version: " + version + "\n");
}

void GuiFixture::serve_catalogue(const std::string& tavro_version,
                                 const std::string& quelm_version) {
    // A JSON array with Tavro first and Quelm second. Each entry has its version, a package URL on
    // the same test server and two directories.
    server.answer("/v1/addons", 200,
                  R"([{"version": ")" + tavro_version + R"(", "url": ")" +
                      server.url("/packages/Tavro.zip") +
                      R"(", "directories": ["Tavro", "Tavro_Options"]},)" + R"({"version": ")" +
                      quelm_version + R"(", "url": ")" + server.url("/packages/Quelm.zip") +
                      R"(", "directories": ["Quelm", "Quelm_Options"]}])");
}

std::unique_ptr<ChildProcess> GuiFixture::start_game(const std::string& flavor_folder) const {
    const auto program = dir.path() / "bin" / "Wow.exe";
    fs::create_directories(program.parent_path());
    if (!fs::exists(program)) {
        // A link to sleep named Wow.exe gives the process the game's name. It is made once and
        // reused by later calls.
        fs::create_symlink(*find_program("sleep"), program);
    }
    // The current path changes only while the child is constructed, so the child starts in the
    // flavor folder and the test's own path is restored on return.
    const ScopedCurrentPath in_flavor(installation() / flavor_folder);
    return std::make_unique<ChildProcess>(std::vector<std::string>{program.string(), "60"});
}

GuiOptions GuiFixture::options() {
    GuiOptions result;
    result.core.os = "Linux";
    result.core.config_dir = config_dir();
    result.core.api_base_url = server.url("");
    // Every registry lookup reports nothing.
    result.core.read_registry = [](const std::string&, const std::string&) {
        return std::optional<std::string>();
    };
    result.http.ca_bundle = TestHttpsServer::certificate().string();
    result.http.connect_timeout = std::chrono::seconds(3);
    result.http.low_speed_time = std::chrono::seconds(5);
    result.dialogs = &dialogs;
    result.desktop = &desktop;
    // A fixed day: the backups of a run are written once.
    result.clock = [] { return std::chrono::system_clock::from_time_t(1'750'000'000); };
    result.update.packaged = false;
    // The start-up and menu entries go to a home folder of the test's own.
    result.system_entries = {"Linux", home(),
                             [](const std::string&) { return std::optional<std::string>(); }};
    result.executable = dir.path() / "bin" / "quelm-client";
    return result;
}

void GuiFixture::start() {
    start(options());
}

void GuiFixture::start(GuiOptions gui_options) {
    // The working folder is set once, and only when the installation exists; tests without one
    // keep the current path.
    if (!working_folder && fs::is_directory(installation())) {
        working_folder.emplace(installation());
    }
    window = std::make_unique<QuelmClientGUI>(std::move(gui_options));
}

void GuiFixture::start_and_evaluate() {
    start();
    // Waits up to the default 15 seconds for the first status line.
    ASSERT_TRUE(wait_for_log("[INFO] Quelm status: ")) << "no evaluation";
}

std::vector<std::string> GuiFixture::log() const {
    return log_lines(config_dir() / "log.txt");
}

std::vector<std::string> GuiFixture::log_lines_starting(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (auto& line : log()) {
        if (line.starts_with(prefix)) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

std::size_t GuiFixture::count_log(const std::string& prefix) const {
    return log_lines_starting(prefix).size();
}

bool GuiFixture::wait_for_log(const std::string& prefix, std::size_t count) {
    // Counts lines at or above `count`, so log lines already present from earlier steps also
    // count.
    return wait_for([&] { return count_log(prefix) >= count; });
}

std::vector<QPushButton*> GuiFixture::action_controls() const {
    return {window->tavro->button,  window->tavro->changelog_button, window->tavro->delete_button,
            window->quelm->button,  window->quelm->changelog_button, window->quelm->delete_button,
            window->settings_button};
}

std::optional<GridCell> GuiFixture::cell_of(QWidget* widget) {
    auto* grid = qobject_cast<QGridLayout*>(widget->parentWidget()->layout());
    // A parent whose layout is not a grid, or a widget missing from it, gives index -1 and so
    // nothing.
    const int index = grid ? grid->indexOf(widget) : -1;
    if (index < 0) {
        return std::nullopt;
    }
    int row = 0, column = 0, row_span = 0, column_span = 0;
    grid->getItemPosition(index, &row, &column, &row_span, &column_span);
    // The row span is read but dropped; GridCell keeps only the column span.
    return GridCell{row, column, column_span};
}

std::vector<std::string> GuiFixture::client_flavors() const {
    std::vector<std::string> flavors;
    // Flavors come in the order of the core's wow_clients.
    for (const auto& client : window->core->wow_clients) {
        flavors.push_back(client->client_flavor);
    }
    return flavors;
}
