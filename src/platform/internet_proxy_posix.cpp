#include "platform/internet_proxy.h"

// Other systems have no such setting: their command-line convention, the proxy variables, is
// what libcurl reads itself.
namespace platform {

std::optional<InternetProxySetting> internet_proxy_setting() {
    return std::nullopt;
}

std::optional<std::string> automatic_proxy(const std::string&, const InternetProxySetting&) {
    return std::nullopt;
}

}  // namespace platform
