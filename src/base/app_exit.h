#pragma once

#include <stdexcept>

// An orderly end of the program with an exit status, requested from inside the start-up
// sequence (a refused installation folder, a self-update). It is not a failure: the entry
// catches it, joins the workers and returns the status, and it never reaches the hook.
class AppExit : public std::runtime_error {
  public:
    explicit AppExit(int status) : std::runtime_error("application exit"), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};
