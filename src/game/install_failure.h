#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// An install into one flavor that did not complete: why, and what became of the copy of the
// addon that was there before, so that the user is told what is true.
class InstallFailure : public std::runtime_error {
  public:
    enum class Previous {
        kept,     // every listed folder that was there is back in place
        none,     // none of the listed folders was there
        rescued,  // some could not be put back; they wait at `rescued_copies`
    };

    InstallFailure(const std::string& reason, Previous previous,
                   std::vector<std::filesystem::path> rescued_copies = {})
        : std::runtime_error(reason),
          previous(previous),
          rescued_copies(std::move(rescued_copies)) {}

    Previous previous;
    std::vector<std::filesystem::path> rescued_copies;
};
