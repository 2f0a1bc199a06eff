#pragma once

#include <optional>
#include <string>

#include "base/version.h"
#include "core/addon_session.h"

// What updating one addon where it is installed at an older version did.
struct AddonUpdate {
    std::string name;
    Version version;  // the catalogue's, the one installed
    // Why the package could not be fetched; nothing was changed then.
    std::optional<std::string> download_failure;
    ChangeReport changes;

    bool failed() const { return download_failure.has_value() || changes.failed(); }
    // "Tavro updated to v13.80 in Retail and Classic", when a flavor was changed.
    std::optional<std::string> updated_text() const;
    // "Tavro v13.80 waits for the game to close (Retail)", when a flavor was left for the game.
    std::optional<std::string> waiting_text() const;
};

// Whether the addon is installed at an older version in a flavor.
bool outdated(const AddonOverview& overview);

// Fetches the addon's package and installs it where it is older (InstallScope::outdated), as
// --update and the automatic updates of the window do; nothing when no flavor is outdated.
std::optional<AddonUpdate> update_addon(AddonSession& session, const AddonOverview& overview);

// "Retail", "Retail and Classic", "Retail, Classic and Classic Era".
std::string joined_names(const std::vector<std::string>& names);
