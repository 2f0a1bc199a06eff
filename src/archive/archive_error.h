#pragma once

#include <stdexcept>

// A failure to read or write an archive; the message says which file and why.
class ArchiveError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
