#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/system_desktop.h"

namespace {

// The real desktop with the program start recorded instead of run.
class RecordingSystemDesktop : public SystemDesktop {
  public:
    bool start_process(const std::vector<std::string>& arguments, bool wait) override {
        started.push_back(arguments);
        waited.push_back(wait);
        return true;
    }
    std::vector<std::vector<std::string>> started;
    std::vector<bool> waited;
};

}  // namespace

TEST(SystemDesktop, OpensAFolderWithTheSystemsOwnProgramFromAnArgumentList) {
    const std::string folder = "/home/a user/it's \"here\"/Backups";
    const struct {
        const char* os;
        std::vector<std::vector<std::string>> started;
    } rows[] = {
        {"Linux", {{"xdg-open", folder}}},
        {"Darwin", {{"open", "-R", folder}}},
        // The Windows shell is asked directly, only in the Windows build.
        {"Windows", {}},
        {"FreeBSD", {}},
    };
    for (const auto& row : rows) {
        RecordingSystemDesktop desktop;
        desktop.open_folder(row.os, folder);
        EXPECT_EQ(desktop.started, row.started) << row.os;
        for (const bool wait : desktop.waited) {
            EXPECT_TRUE(wait) << row.os;
        }
    }
}
