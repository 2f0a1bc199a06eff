#pragma once

#include <optional>
#include <string>

namespace platform {

// The current user's proxy setting in Windows (the Settings app and Internet Options write it),
// as WinHTTP reads it.
struct InternetProxySetting {
    bool auto_detect = false;
    // The automatic configuration script's address; empty when none is set.
    std::string auto_config_url{};
    // "host:port", or per scheme "http=host:port;https=host:port"; empty when none is set.
    std::string proxy{};
    // The addresses reached without the proxy: "*.example.com;10.*;<local>".
    std::string bypass{};
};

// The setting; nothing on other systems, and when it cannot be read.
std::optional<InternetProxySetting> internet_proxy_setting();

// What automatic configuration gives for `url`: detection when the setting asks for it, then
// the configuration script. A proxy list ("host:port", several separated by ";"), or "" for a
// direct connection; nothing when neither found a script or the script failed.
std::optional<std::string> automatic_proxy(const std::string& url,
                                           const InternetProxySetting& setting);

}  // namespace platform
