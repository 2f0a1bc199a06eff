#pragma once

#include <stdexcept>

// A restore of settings that was refused or failed; the message says why, in words for the
// player, and whether the settings folder is as it was.
class RestoreFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
