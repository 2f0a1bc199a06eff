/*
 * Checks how proxy_by_setting turns a platform proxy setting and a URL into the proxy to use, or
 * none, against one table of cases. Each row gives the setting, the answer a stubbed automatic
 * lookup returns and the expected proxy URL. The one parameterised test passes that stub as the
 * AutomaticProxy callback, compares the result, and checks whether the stub was called against
 * whether the setting enables detection or names a script.
 */
#include "core/system_proxy.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

// One row of the table; PrintTo shows only its label.
struct ProxyCase {
    std::string label;
    std::string url;
    platform::InternetProxySetting setting;
    // What automatic configuration answers; not asked when the setting asks for none.
    std::optional<std::string> automatic;
    // The proxy URL proxy_by_setting must return, or nullopt for a direct connection.
    std::optional<std::string> expected;
};

// GoogleTest calls this to print a parameter, so a failing row is shown by its label instead of a
// dump of the struct's bytes.
void PrintTo(const ProxyCase& c, std::ostream* out) {
    *out << c.label;
}

class SystemProxyTest : public testing::TestWithParam<ProxyCase> {};

TEST_P(SystemProxyTest, ChoosesAsWindowsDoes) {
    const ProxyCase& c = GetParam();
    // Set by the stub on any call and compared with the setting after the call under test.
    bool asked = false;
    const AutomaticProxy automatic = [&](const std::string& url,
                                         const platform::InternetProxySetting&) {
        asked = true;
        EXPECT_EQ(url, c.url);
        return c.automatic;
    };
    EXPECT_EQ(proxy_by_setting(c.url, c.setting, automatic), c.expected);
    // The stub must have been called if the setting enables detection or names a script, and must
    // not have been called for a manual setting alone.
    EXPECT_EQ(asked, c.setting.auto_detect || !c.setting.auto_config_url.empty());
}

const std::string catalogue = "https://api.example.com/v1/addons";

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemProxyTest,
    testing::Values(
        ProxyCase{"no proxy set", catalogue, {}, std::nullopt, std::nullopt},
        ProxyCase{"one proxy for every scheme",
                  catalogue,
                  {.proxy = "proxy.corp:3128"},
                  std::nullopt,
                  "http://proxy.corp:3128"},
        ProxyCase{"a proxy per scheme",
                  catalogue,
                  {.proxy = "http=web.corp:80;https=tls.corp:8443;ftp=f.corp:21"},
                  std::nullopt,
                  "http://tls.corp:8443"},
        ProxyCase{"no proxy for https among those per scheme",
                  catalogue,
                  {.proxy = "http=web.corp:80"},
                  std::nullopt,
                  std::nullopt},
        ProxyCase{"a SOCKS proxy where nothing else serves https",
                  catalogue,
                  {.proxy = "http=web.corp:80;socks=socks.corp:1080"},
                  std::nullopt,
                  "socks4a://socks.corp:1080"},
        ProxyCase{"the bypass list, with wildcards and in any letter case",
                  catalogue,
                  {.proxy = "proxy.corp:3128", .bypass = "10.*; *.EXAMPLE.com"},
                  std::nullopt,
                  std::nullopt},
        ProxyCase{"a bypass list that does not name the host",
                  catalogue,
                  {.proxy = "proxy.corp:3128", .bypass = "*.example.org,intranet"},
                  std::nullopt,
                  "http://proxy.corp:3128"},
        ProxyCase{"<local> names hosts without a dot",
                  "https://intranet/v1/addons",
                  {.proxy = "proxy.corp:3128", .bypass = "<local>"},
                  std::nullopt,
                  std::nullopt},
        ProxyCase{"<local> leaves dotted names to the proxy",
                  catalogue,
                  {.proxy = "proxy.corp:3128", .bypass = "<local>"},
                  std::nullopt,
                  "http://proxy.corp:3128"},
        ProxyCase{"loopback addresses go around the proxy",
                  "https://127.0.0.1:8443/v1/addons",
                  {.proxy = "proxy.corp:3128"},
                  std::nullopt,
                  std::nullopt},
        ProxyCase{"unless the list holds <-loopback>",
                  "https://127.0.0.1:8443/v1/addons",
                  {.proxy = "proxy.corp:3128", .bypass = "<-loopback>"},
                  std::nullopt,
                  "http://proxy.corp:3128"},
        ProxyCase{"the configuration script's proxy",
                  catalogue,
                  {.auto_config_url = "http://wpad.corp/proxy.pac", .proxy = "proxy.corp:3128"},
                  "pac.corp:8080;backup.corp:8080",
                  "http://pac.corp:8080"},
        ProxyCase{"the script says DIRECT: no proxy, the manual one neither",
                  catalogue,
                  {.auto_config_url = "http://wpad.corp/proxy.pac", .proxy = "proxy.corp:3128"},
                  "",
                  std::nullopt},
        ProxyCase{"detection found nothing: the manual proxy",
                  catalogue,
                  {.auto_detect = true, .proxy = "proxy.corp:3128"},
                  std::nullopt,
                  "http://proxy.corp:3128"},
        ProxyCase{"detection alone, found",
                  catalogue,
                  {.auto_detect = true},
                  "wpad.corp:80",
                  "http://wpad.corp:80"}));

}  // namespace
