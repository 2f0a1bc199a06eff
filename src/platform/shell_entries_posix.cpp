/*
 * Stands in for the Windows registry and shell link calls on other systems. The reads find
 * nothing, while the writes and start_menu_programs throw std::runtime_error through windows_only.
 */
#include <stdexcept>

#include "platform/shell_entries.h"

namespace platform {
namespace {

[[noreturn]] void windows_only() {
    throw std::runtime_error("This system has no Windows registry or Start menu.");
}

}  // namespace

// Returns nothing, just as for a value that is missing.
std::optional<std::string> registry_read_current_user(const std::string&, const std::string&) {
    return std::nullopt;
}

std::optional<std::string> registry_read_bytes_current_user(const std::string&,
                                                            const std::string&) {
    return std::nullopt;
}

void registry_write_current_user(const std::string&, const std::string&, const std::string&) {
    windows_only();
}

void registry_remove_current_user(const std::string&, const std::string&) {
    windows_only();
}

// windows_only never returns, so this function needs no return statement.
std::filesystem::path start_menu_programs() {
    windows_only();
}

void write_shell_link(const std::filesystem::path&, const ShellLink&) {
    windows_only();
}

std::optional<ShellLink> read_shell_link(const std::filesystem::path&) {
    return std::nullopt;
}

}  // namespace platform
