/*
 * Replaces the program from a zip package, reading entry names by Windows rules.
 */
#include "update/replacement.h"
#include "update/zip_replacement.h"

std::filesystem::path replace_on_windows(const std::string& package,
                                         const ReplacementTarget& target) {
    return replace_from_zip(package, target, "Windows");
}
