// The game as Windows runs it: a process whose executable lies in the flavor folder.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/game_process.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

bool shows(const fs::path& flavor, bool expected) {
    for (int tries = 0; tries < 300; ++tries) {
        if (platform::game_running(flavor) == expected) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(WindowsGameProcess, AProgramInTheFlavorFolderIsTheGameThere) {
    const TempDir temp;
    const auto retail = temp.path() / "World of Warcraft" / "_retail_";
    const auto classic = temp.path() / "World of Warcraft" / "_classic_";
    fs::create_directories(retail / "x64");
    fs::create_directories(classic);
    // A helper that runs until a file appears, copied to where the game's program would be.
    const auto game = retail / "x64" / "Wow.exe";
    fs::copy_file(platform::executable_path().parent_path() / "windows_hold_file.exe", game);
    const auto held = temp.path() / "held.txt";
    const auto stop = temp.path() / "stop.txt";
    std::ofstream(held) << "held";
    EXPECT_TRUE(shows(retail, false));
    ASSERT_TRUE(platform::start_process(
        {platform::path_to_utf8(game), platform::path_to_utf8(held), platform::path_to_utf8(stop)},
        false));
    EXPECT_TRUE(shows(retail, true));
    // The same folder however it is written.
    EXPECT_TRUE(platform::game_running(fs::path(platform::path_to_utf8(retail) + "\\")));
    EXPECT_FALSE(platform::game_running(classic));
    std::ofstream(stop) << "stop";
    EXPECT_TRUE(shows(retail, false));
}

}  // namespace
