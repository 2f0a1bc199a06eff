/*
 * Checks how the window drains the queue that app_queue() returns, taking one message per poll.
 * Each test starts the window, posts QueueMessage values to that queue, and waits for the status
 * line or the log to show them handled. SetUp prepares a one-flavor installation and a served
 * catalogue. Expected log lists are cut to the lines that follow a count taken before posting.
 */
#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "base/app_queue.h"
#include "gui_fixture.h"
#include "support/zip_builder.h"

namespace fs = std::filesystem;

class Queue : public GuiFixture {
  protected:
    void SetUp() override {
        make_installation({"_retail_"});
        serve_catalogue("13.80", "2.5");
    }

    // The payload is a text or a flag; it is posted straight onto the same queue the tests later
    // check for emptiness.
    static void post(const std::string& category, std::variant<std::string, bool> payload) {
        app_queue().post(QueueMessage{category, std::move(payload)});
    }

    // The "Processing queue:" lines after the start-up's own messages.
    std::vector<std::string> processed_since(std::size_t first) const {
        // first is a count taken with count_log before posting, so dropping that many leading
        // lines leaves only the test's own; e.g. 3 start-up lines plus four posts give 7 lines, of
        // which 4 remain.
        auto lines = log_lines_starting("[INFO] Processing queue: ");
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first));
        return lines;
    }
};

TEST_F(Queue, TakesOneMessagePerPollInTheOrderOfPosting) {
    start_and_evaluate();
    // Counted after start_and_evaluate, so the start-up's own queue lines fall outside the
    // comparison.
    const std::size_t before = count_log("[INFO] Processing queue: ");
    for (const char* text : {"one", "two", "three", "four"}) {
        post("message", text);
    }

    ASSERT_TRUE(wait_for([&] { return status() == "one"; }));
    // The others wait for the polls that follow.
    EXPECT_FALSE(app_queue().empty());
    ASSERT_TRUE(wait_for([&] { return status() == "four"; }));
    EXPECT_EQ(
        processed_since(before),
        (std::vector<std::string>{
            "[INFO] Processing queue: message one", "[INFO] Processing queue: message two",
            "[INFO] Processing queue: message three", "[INFO] Processing queue: message four"}));
}

TEST_F(Queue, LogsFlagsAsTrueOrFalseAndIgnoresUnknownCategories) {
    start_and_evaluate();
    EXPECT_EQ(count_log("[INFO] Processing queue: apicheck True"), 1u);
    const std::size_t before = count_log("[INFO] Processing queue: ");
    const std::string status_before = status();

    post("bogus", "payload");
    post("other", true);
    post("message", false);  // a flag where a text belongs changes nothing either
    post("message", "after");
    ASSERT_TRUE(wait_for([&] { return status() == "after"; }));
    EXPECT_EQ(
        processed_since(before),
        (std::vector<std::string>{
            "[INFO] Processing queue: bogus payload", "[INFO] Processing queue: other True",
            "[INFO] Processing queue: message False", "[INFO] Processing queue: message after"}));
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(Queue, TakesNoMessageWhileAHandlersBoxIsOpen) {
    start_and_evaluate();
    bool still_queued = false;
    std::string status_while_open;
    dialogs.while_error_shown = [&](const std::string&) {
        // The box stays open for a while with the event loop running, as a real one does.
        QTest::qWait(350);
        still_queued = !app_queue().empty();
        status_while_open = status();
    };
    // A false download result makes its handler open an error box, which holds back the poll that
    // would take "next".
    post("download", false);
    post("message", "next");

    ASSERT_TRUE(wait_for([&] { return status() == "next"; }));
    // While the box was open, "next" was still queued and not yet shown, so polling waits for the
    // handler to return.
    EXPECT_TRUE(still_queued);
    EXPECT_NE(status_while_open, "next");
    EXPECT_EQ(
        dialogs.errors(),
        std::vector<std::string>{"Failed to download the addon package. Please try again later."});
    const auto lines = log();
    const auto failed =
        std::find(lines.begin(), lines.end(), "[ERROR] Failed to download the addon package.");
    ASSERT_NE(failed, lines.end());
    EXPECT_EQ(*(failed - 1), "[INFO] Processing queue: download False");
}

TEST_F(Queue, AFailingHandlerIsLoggedAndPollingGoesOn) {
    // Atomic because the test thread flips it while the core's write check reads it.
    std::atomic<bool> refuse{false};
    GuiOptions gui_options = options();
    gui_options.core.can_write = [&](const fs::path&) {
        if (refuse) {
            throw std::runtime_error("probe failure");
        }
        return true;
    };
    // Both addon folders are in the archive, so the install succeeds and the handler reaches the
    // refresh that throws.
    server.answer("/packages/Tavro.zip", 200,
                  ZipBuilder()
                      .file("Tavro/Tavro_Mainline.toc", "## Version: 13.80\n")
                      .file("Tavro_Options/Tavro_Options_Mainline.toc", "## Version: 13.80\n")
                      .bytes(),
                  "application/zip");
    start(gui_options);
    ASSERT_TRUE(wait_for_log("[INFO] Quelm status: "));

    // The download's handler installs, then refreshes; the refresh fails half-way.
    refuse = true;
    window->core->get_addon("Tavro");
    ASSERT_TRUE(wait_for_log("[ERROR] handle_queue failed: "));
    EXPECT_EQ(log_lines_starting("[ERROR] handle_queue failed: ").front(),
              "[ERROR] handle_queue failed: std::runtime_error: probe failure");

    // Once the probe is allowed again, a later message still reaches the status line, so the throw
    // did not stop the polls.
    refuse = false;
    post("message", "still polling");
    EXPECT_TRUE(wait_for([&] { return status() == "still polling"; }));
}

TEST_F(Queue, NoPollRunsAfterTheWindowIsClosed) {
    start_and_evaluate();
    window->handle_close();
    EXPECT_FALSE(window->isVisible());
    // Posted after handle_close: after a 400 ms wait it is still queued and the log ends with the
    // closing line.
    post("message", "late");
    QTest::qWait(400);
    EXPECT_NE(status(), "late");
    EXPECT_FALSE(app_queue().empty());
    EXPECT_EQ(log().back(), "[INFO] Closing application");
}
