#include "update/replacement.h"

// The Windows program links no tar reader: its own package is a zip, and the system it reports
// (and so the package it asks the service for) is always Windows.
std::filesystem::path replace_on_linux(const std::string&, const ReplacementTarget&) {
    throw ReplacementError("a Linux package cannot replace the Windows program");
}
