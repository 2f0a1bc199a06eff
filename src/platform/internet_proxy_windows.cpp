/*
 * Reads the current user's Windows proxy setting and resolves automatic configuration through
 * WinHTTP. take_text copies each WinHTTP text into UTF-8 and frees the buffer. automatic_proxy
 * tries detection first, when the setting asks for it, then the configured script. Each try goes
 * through proxy_by, which queries one session shared by the whole run.
 */
#include "platform/internet_proxy.h"
#include "platform/wide_text_windows.h"

#include <winhttp.h>

#include <mutex>

namespace platform {

namespace {

// Takes a text WinHTTP allocated and frees it.
std::string take_text(LPWSTR text) {
    if (text == nullptr) {
        return {};
    }
    std::string utf8 = win::to_utf8(text);
    ::GlobalFree(text);
    return utf8;
}

// One WinHTTP session for the run: it keeps what it learnt of the configuration script.
HINTERNET session() {
    // call_once opens the session once, even when several threads call it. An open that failed
    // stays nullptr for the run, and proxy_by then gives nothing.
    static std::once_flag opened;
    static HINTERNET handle = nullptr;
    std::call_once(opened, [] {
        handle = ::WinHttpOpen(L"QuelmClient", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0);
    });
    return handle;
}

std::optional<std::string> proxy_by(const std::wstring& url, WINHTTP_AUTOPROXY_OPTIONS options) {
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    if (session() == nullptr || !::WinHttpGetProxyForUrl(session(), url.c_str(), &options, &info)) {
        return std::nullopt;
    }
    std::string proxy = take_text(info.lpszProxy);
    take_text(info.lpszProxyBypass);
    // Any answer other than a named proxy becomes "". Callers can then tell a direct connection
    // ("") from a failed lookup (nothing).
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
        proxy.clear();
    }
    return proxy;
}

}  // namespace

std::optional<InternetProxySetting> internet_proxy_setting() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!::WinHttpGetIEProxyConfigForCurrentUser(&config)) {
        return std::nullopt;
    }
    InternetProxySetting setting;
    setting.auto_detect = config.fAutoDetect != FALSE;
    setting.auto_config_url = take_text(config.lpszAutoConfigUrl);
    setting.proxy = take_text(config.lpszProxy);
    setting.bypass = take_text(config.lpszProxyBypass);
    return setting;
}

std::optional<std::string> automatic_proxy(const std::string& url,
                                           const InternetProxySetting& setting) {
    const std::wstring wide_url = win::to_wide(url);
    if (setting.auto_detect) {
        WINHTTP_AUTOPROXY_OPTIONS options{};
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        // Detection that failed falls through to the script. A detected answer ends the search,
        // even an empty one.
        if (auto proxy = proxy_by(wide_url, options)) {
            return proxy;
        }
    }
    if (!setting.auto_config_url.empty()) {
        const std::wstring script = win::to_wide(setting.auto_config_url);
        WINHTTP_AUTOPROXY_OPTIONS options{};
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = script.c_str();
        return proxy_by(wide_url, options);
    }
    return std::nullopt;
}

}  // namespace platform
