#include "platform/platform.h"
#include "platform/platform_detail.h"

namespace platform {

fs::path home_dir() {
    return detail::home_dir();
}

fs::path config_dir(const std::string& os) {
    if (os == "Windows") {
        return detail::local_app_data() / "Quelm" / "QuelmClient";
    }
    if (os == "Darwin") {
        return detail::home_dir() / "Library" / "Application Support" / "QuelmClient";
    }
    const auto xdg = env("XDG_CONFIG_HOME");
    // An XDG variable that is empty or relative is to be ignored.
    if (xdg && !xdg->empty() && path_from_utf8(*xdg).is_absolute()) {
        return path_from_utf8(*xdg) / "QuelmClient";
    }
    return detail::home_dir() / ".config" / "QuelmClient";
}

}  // namespace platform
