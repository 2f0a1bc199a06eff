#pragma once

#include "base/desktop.h"

// The real desktop: the system's file manager and browser, programs started from argument lists.
class SystemDesktop : public Desktop {
  public:
    void open_folder(const std::string& os, const std::string& path) override;
    void open_url(const std::string& url) override;
    bool start_process(const std::vector<std::string>& arguments, bool wait) override;
    ProgramEnd start_watched(const std::vector<std::string>& arguments) override;
    LimitedRun run_for_at_most(const std::vector<std::string>& arguments,
                               const std::filesystem::path& output,
                               std::chrono::milliseconds limit) override;
};
