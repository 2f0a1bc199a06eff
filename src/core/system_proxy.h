#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/internet_proxy.h"

// The proxy the system's setting gives for an address, as CURLOPT_PROXY takes it
// ("http://host:port"); nothing for a direct connection, and on systems without such a setting.
// Windows: automatic detection or the configuration script first, as the setting asks, then the
// proxy set by hand unless the bypass list names the host.
std::optional<std::string> system_proxy(const std::string& url);

using AutomaticProxy = std::function<std::optional<std::string>(
    const std::string& url, const platform::InternetProxySetting& setting)>;

// The same for a given setting, resolving automatic configuration with `automatic`.
std::optional<std::string> proxy_by_setting(const std::string& url,
                                            const platform::InternetProxySetting& setting,
                                            const AutomaticProxy& automatic);

// The proxy a Windows proxy list ("host:port", or "http=h:p;https=h:p;socks=h:p") names for
// `scheme`, in CURLOPT_PROXY's form; nothing when it names none.
std::optional<std::string> proxy_from_list(std::string_view list, std::string_view scheme);

// Whether the Windows bypass list `bypass` ("*.example.com;10.*;<local>", also separated by
// blanks or commas) sends `host` around the proxy. Loopback addresses always go around it unless
// the list holds "<-loopback>", as in Windows.
bool bypassed(std::string_view bypass, std::string_view host);
