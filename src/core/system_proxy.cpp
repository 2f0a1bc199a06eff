/*
 * Finds the proxy that the system's internet setting gives for one address, in the form libcurl's
 * proxy option takes. system_proxy reads the platform setting and passes it, with
 * platform::automatic_proxy, to proxy_by_setting. That function asks for automatic configuration
 * first when the setting turns it on, and falls back to the proxy set by hand unless bypassed
 * matches the host. proxy_from_list picks one proxy out of a Windows list for the address's
 * scheme, and url_part reads that scheme and the host with libcurl's URL parser.
 */
#include "core/system_proxy.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/wildcard.h"

namespace {

// The parts of `text` between any of `separators`, without empty ones.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
    // Runs of separators and separators at either end give no empty parts, so "a;;b " splits into
    // "a" and "b".
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const auto end = text.find_first_of(separators);
        if (const auto part = text.substr(0, end); !part.empty()) {
            parts.push_back(part);
        }
        // With no separator left, end is npos and the rest was the last part, so the loop stops.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return parts;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // Lowers ASCII letters only; other bytes, including UTF-8 bytes, must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    // The four-iterator std::equal is false when the lengths differ, so a prefix never matches.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}

bool is_loopback(std::string_view host) {
    // The "127." prefix takes in the whole 127.x.x.x range; IPv6 loopback is accepted with or
    // without brackets.
    return equal_ignoring_case(host, "localhost") || host.starts_with("127.") || host == "[::1]" ||
           host == "::1";
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// A part of `url` (CURLUPART_HOST, CURLUPART_SCHEME), lower case as libcurl gives it; empty
// when the address cannot be read.
std::string url_part(const std::string& url, CURLUPart part) {
    // UrlDeleter frees the handle on every return; the copied text is freed with curl_free once it
    // has been copied.
    const std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    char* text = nullptr;
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(handle.get(), part, &text, 0) != CURLUE_OK) {
        return {};
    }
    std::string value = text;
    curl_free(text);
    return value;
}

}  // namespace

std::optional<std::string> proxy_from_list(std::string_view list, std::string_view scheme) {
    std::optional<std::string> plain;
    std::optional<std::string> socks;
    for (const auto entry : split(list, "; \t")) {
        const auto equals = entry.find('=');
        if (equals == std::string_view::npos) {
            if (!plain) {
                // An unnamed entry serves every scheme; later unnamed entries are ignored.
                plain = "http://" + std::string(entry);
            }
            continue;
        }
        const auto name = entry.substr(0, equals);
        const auto address = entry.substr(equals + 1);
        // An entry such as "https=" names no address and is skipped.
        if (address.empty()) {
            continue;
        }
        if (equal_ignoring_case(name, scheme)) {
            return "http://" + std::string(address);
        }
        if (equal_ignoring_case(name, "socks") && !socks) {
            socks = "socks4a://" + std::string(address);
        }
    }
    return plain ? plain : socks;
}

bool bypassed(std::string_view bypass, std::string_view host) {
    const auto entries = split(bypass, "; \t,");
    // Loopback goes around the proxy unless "<-loopback>" appears anywhere in the list, but an
    // earlier wildcard entry that matches still returns true.
    bool loopback_bypassed = true;
    for (const auto entry : entries) {
        if (equal_ignoring_case(entry, "<-loopback>")) {
            loopback_bypassed = false;
        } else if (equal_ignoring_case(entry, "<local>")) {
            // "<local>" takes only plain names: "intranet" matches, but "intranet.corp" and "::1"
            // do not.
            if (host.find('.') == std::string_view::npos &&
                host.find(':') == std::string_view::npos) {
                return true;
            }
        } else if (wildcard_match(entry, host, NameCase::insensitive)) {
            return true;
        }
    }
    return loopback_bypassed && is_loopback(host);
}

std::optional<std::string> proxy_by_setting(const std::string& url,
                                            const platform::InternetProxySetting& setting,
                                            const AutomaticProxy& automatic) {
    // When automatic configuration yields no list, the proxy set by hand is used instead. An
    // unreadable URL gives an empty scheme, so only an unnamed or socks entry can match.
    if (setting.auto_detect || !setting.auto_config_url.empty()) {
        if (const auto list = automatic(url, setting)) {
            return proxy_from_list(*list, url_part(url, CURLUPART_SCHEME));
        }
    }
    if (setting.proxy.empty() || bypassed(setting.bypass, url_part(url, CURLUPART_HOST))) {
        return std::nullopt;
    }
    return proxy_from_list(setting.proxy, url_part(url, CURLUPART_SCHEME));
}

std::optional<std::string> system_proxy(const std::string& url) {
    const auto setting = platform::internet_proxy_setting();
    // Without a setting, for example on systems that have none, the connection is direct.
    if (!setting) {
        return std::nullopt;
    }
    return proxy_by_setting(url, *setting, &platform::automatic_proxy);
}
