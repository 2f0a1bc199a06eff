#include <chrono>
#include <functional>
#include <vector>

#include "base/workers.h"
#include "gui_fixture.h"

using namespace std::chrono_literals;

namespace fs = std::filesystem;

// A service that does not answer the catalogue at first. The window's retry pauses are kept
// here and the test makes each retry itself, so nothing depends on how long anything takes.
class CatalogueRetry : public GuiFixture {
  protected:
    void SetUp() override {
        make_installation({"_retail_"});
        install_toc("_retail_", "Tavro", "13.74");
        server.answer("/v1/addons", 503, "down");
    }

    GuiOptions retry_options() {
        GuiOptions gui_options = options();
        gui_options.retry_timer = [this](std::chrono::milliseconds pause,
                                         std::function<void()> call) {
            pauses.push_back(pause);
            calls.push_back(std::move(call));
        };
        return gui_options;
    }

    // Makes the latest armed retry and waits until its answer has been handled.
    void retry() {
        const std::size_t answers = count_log("[INFO] Processing queue: apicheck");
        calls.back()();
        ASSERT_TRUE(wait_for_log("[INFO] Processing queue: apicheck", answers + 1));
    }

    bool addon_controls_enabled() const {
        return window->tavro->button->isEnabled() || window->quelm->button->isEnabled() ||
               window->tavro->delete_button->isEnabled() ||
               window->quelm->delete_button->isEnabled();
    }

    std::vector<std::chrono::milliseconds> pauses;
    std::vector<std::function<void()>> calls;
};

TEST_F(CatalogueRetry, AsksAgainWithGrowingPausesUntilTheServiceAnswers) {
    start(retry_options());
    ASSERT_TRUE(wait_for([&] { return pauses.size() == 1; }));
    const std::vector<std::string> box{"Quelm API failed to respond. Please try again later."};
    EXPECT_EQ(dialogs.errors(), box);
    EXPECT_EQ(status(), "Quelm API failed to respond. Trying again in 30 seconds.");
    EXPECT_FALSE(addon_controls_enabled());
    EXPECT_TRUE(window->settings_button->isEnabled());

    // Every failure doubles the pause up to a quarter of an hour, without another box.
    for (int failure = 2; failure <= 8; ++failure) {
        const std::size_t requests = server.request_count("/v1/addons");
        calls.back()();
        EXPECT_EQ(status(), "Asking the Quelm API again...");
        ASSERT_TRUE(wait_for([&] { return pauses.size() == static_cast<std::size_t>(failure); }));
        EXPECT_EQ(server.request_count("/v1/addons"), requests + 1);
    }
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{30s, 60s, 120s, 240s, 480s, 900s,
                                                              900s, 900s}));
    EXPECT_EQ(dialogs.errors(), box);
    EXPECT_EQ(count_log("[ERROR] API failed to respond."), 8u);
    EXPECT_EQ(status(), "Quelm API failed to respond. Trying again in 15 minutes.");
    EXPECT_EQ(window->api_failures(), 8);
    EXPECT_FALSE(addon_controls_enabled());

    // The service is back: statuses and controls return, and nothing more is armed.
    serve_catalogue("13.80", "2.5");
    retry();
    EXPECT_EQ(status(), "Quelm API is responding again.");
    EXPECT_EQ(window->tavro->button->text().toStdString(), "Update available");
    EXPECT_EQ(window->quelm->button->text().toStdString(), "Not installed");
    EXPECT_TRUE(window->tavro->button->isEnabled());
    EXPECT_TRUE(window->tavro->delete_button->isEnabled());
    EXPECT_FALSE(window->ui_disabled);
    EXPECT_EQ(window->api_failures(), 0);
    EXPECT_EQ(pauses.size(), 8u);

    // A later failure is a new run: one box again and the first pause again.
    server.answer("/v1/addons", 503, "down");
    window->core->clear_api_payload();
    window->refresh_gui();
    ASSERT_TRUE(wait_for([&] { return pauses.size() == 9; }));
    EXPECT_EQ(pauses.back(), 30s);
    EXPECT_EQ(dialogs.errors(), (std::vector<std::string>{box[0], box[0]}));
}

TEST_F(CatalogueRetry, AWaitingRetryGivesWayToARefresh) {
    const fs::path empty = dir.path() / "Empty Game";
    dir.write_file(empty / "World of Warcraft Launcher.exe");
    start(retry_options());
    ASSERT_TRUE(wait_for([&] { return pauses.size() == 1; }));

    // The settings icon works while the retry waits; a refresh that starts its own fetch makes
    // the waiting retry void.
    dialogs.answer_folder("");
    QTest::mouseClick(window->settings_button, Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return pauses.size() == 2; }));
    EXPECT_EQ(server.request_count("/v1/addons"), 2u);
    const std::string status_before = status();
    calls.front()();
    workers().join_all();
    EXPECT_EQ(server.request_count("/v1/addons"), 2u);
    EXPECT_EQ(status(), status_before);

    // Without a usable client there is nothing to ask the service for.
    dialogs.answer_folder(empty.string());
    QTest::mouseClick(window->settings_button, Qt::LeftButton);
    EXPECT_EQ(status(), "No usable WoW client was found.");
    calls.back()();
    workers().join_all();
    EXPECT_EQ(server.request_count("/v1/addons"), 2u);
    EXPECT_EQ(status(), "No usable WoW client was found.");
    EXPECT_EQ(pauses.size(), 2u);
    EXPECT_TRUE(window->settings_button->isEnabled());
}
