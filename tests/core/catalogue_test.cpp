/*
 * Tests parse_catalogue and the client's catalogue and package operations against the in-process
 * HTTPS test server. Parsing names addons by their position in the array (Tavro first, Quelm
 * second) and throws CatalogueError on any wrong shape. get_api_data posts one "apicheck" message
 * with a bool and caches the parsed payload. get_addon posts one "download" message carrying the
 * addon name or false and keeps the last good archive. Each test drains the shared app queue first
 * so that only_message sees only that test's posting.
 */
#include "core/catalogue.h"

#include <gtest/gtest.h>

#include <ostream>
#include <thread>

#include "archive/zip_archive.h"
#include "base/app_queue.h"
#include "core/http_client.h"
#include "core/quelm_client.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "support/test_https_server.h"
#include "support/zip_builder.h"

namespace {

std::string entry_json(const std::string& version, const std::string& url,
                       const std::string& directories) {
    // Builds one catalogue element; `directories` is spliced in as raw JSON, so a caller can pass
    // a wrong type on purpose.
    return R"({"version":")" + version + R"(","url":")" + url + R"(","directories":)" +
           directories + "}";
}

// A well-formed answer: Tavro 13.74 and Quelm 2.5, packages on `base`.
std::string catalogue_json(const std::string& base = "https://example.invalid") {
    return "[" + entry_json("13.74", base + "/packages/tavro.zip", R"(["Tavro","Tavro_Options"])") +
           "," + entry_json("2.5", base + "/packages/quelm.zip", R"(["Quelm"])") + "]";
}

// The third element is never read, so its bad url type is no error. In the second element, key
// order does not matter. The extra key in the first element is ignored. "v13.74-beta" parses to
// 13.74 with the suffix "beta", which sorts below plain 13.74.
TEST(ParseCatalogueTest, ElementOrderNamesTheAddonsAndFurtherElementsAreIgnored) {
    const std::string json =
        R"([{"version":"v13.74-beta","url":"https://a/t.zip","directories":["Tavro","Tavro_Options"],"extra":1},
            {"directories":[],"url":"https://a/q.zip","version":"2.5"},
            {"version":"not read","url":7}])";

    const Catalogue catalogue = parse_catalogue(json);

    ASSERT_EQ(catalogue.entries.size(), 2u);
    EXPECT_EQ(catalogue.entries[0].first, "Tavro");
    EXPECT_EQ(catalogue.entries[1].first, "Quelm");
    const CatalogueEntry& tavro = catalogue.at("Tavro");
    EXPECT_EQ(tavro.version, Version({13, 74}, "beta"));
    EXPECT_LT(tavro.version, Version({13, 74}));
    EXPECT_EQ(tavro.download_url, "https://a/t.zip");
    EXPECT_EQ(tavro.directories, (std::vector<std::string>{"Tavro", "Tavro_Options"}));
    EXPECT_EQ(catalogue.at("Quelm").version, Version({2, 5}));
    EXPECT_TRUE(catalogue.at("Quelm").directories.empty());
    EXPECT_FALSE(catalogue.contains("Other"));
    EXPECT_THROW(catalogue.at("Other"), std::out_of_range);
}

struct WrongShape {
    std::string name;
    std::string json;
};

// Names the case in test listings.
void PrintTo(const WrongShape& c, std::ostream* out) {
    *out << c.name;
}

class ParseCatalogueWrongShapeTest : public ::testing::TestWithParam<WrongShape> {};

TEST_P(ParseCatalogueWrongShapeTest, IsRefused) {
    EXPECT_THROW(parse_catalogue(GetParam().json), CatalogueError);
}

// A valid second element, so that in each case using it only the first element is at fault.
const std::string quelm_entry = entry_json("2.5", "https://a/q.zip", R"(["Quelm"])");

// OneElement shows that a single valid element is refused; both positions must be filled. The
// cases that use quelm_entry isolate one fault each: a missing key, an unreadable version, or a
// non-text directory in the Tavro position.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, ParseCatalogueWrongShapeTest,
    ::testing::Values(
        WrongShape{"HtmlPage", "<!DOCTYPE html><html><body>Bad gateway</body></html>"},
        WrongShape{"Empty", ""}, WrongShape{"Truncated", R"([{"version":"1.0",)"},
        WrongShape{"NotAnArray", R"({"Tavro":{},"Quelm":{}})"},
        WrongShape{"OneElement", "[" + quelm_entry + "]"},
        WrongShape{"ElementNotAnObject", R"(["Tavro",)" + quelm_entry + "]"},
        WrongShape{"TwoElementsWithWrongTypes",
                   R"([{"version":13.74,"url":"https://a/t.zip","directories":["T"]},
                       {"version":"2.5","url":["https://a/q.zip"],"directories":"Quelm"}])"},
        WrongShape{"MissingVersion",
                   R"([{"url":"https://a/t.zip","directories":["T"]},)" + quelm_entry + "]"},
        WrongShape{"MissingUrl", R"([{"version":"1.0","directories":["T"]},)" + quelm_entry + "]"},
        WrongShape{"MissingDirectories",
                   R"([{"version":"1.0","url":"https://a/t.zip"},)" + quelm_entry + "]"},
        WrongShape{"UnreadableVersion", "[" + entry_json("13..74", "https://a/t.zip", R"(["T"])") +
                                            "," + quelm_entry + "]"},
        WrongShape{"VersionWithLetters", "[" + entry_json("latest", "https://a/t.zip", R"(["T"])") +
                                             "," + quelm_entry + "]"},
        WrongShape{"DirectoryNotAText", "[" + entry_json("1.0", "https://a/t.zip", R"(["T",5])") +
                                            "," + quelm_entry + "]"},
        // A number too large for a double is valid JSON that the reader cannot hold.
        WrongShape{"NumberBeyondADouble", R"([1e999,)" + quelm_entry + "]"}),
    [](const auto& info) { return info.param.name; });

// The core against the in-process service. Its operations run on the test thread here, except
// where a test needs a worker; each posts to the process-wide queue, drained before each test.
class CatalogueServiceTest : public ::testing::Test {
  protected:
    CatalogueServiceTest() : http(trusting_options()), core(http, dialogs, core_options()) {
        // Drains messages left on the process-wide queue by earlier tests before this test posts
        // any.
        while (app_queue().try_take()) {
        }
    }

    // No stall time-out to speak of, so that in the tests of close() only close() can end a
    // stalled transfer before the test's own time limit.
    static HttpOptions trusting_options() {
        HttpOptions options;
        options.ca_bundle = TestHttpsServer::certificate().string();
        options.low_speed_time = std::chrono::hours(1);
        return options;
    }

    // api_base_url points at the test server, so the catalogue is requested at /v1/addons there.
    // The config goes under the per-test temp folder.
    CoreOptions core_options() const {
        CoreOptions options;
        options.os = "Linux";
        options.config_dir = temp.path() / "config";
        options.api_base_url = server.url("");
        return options;
    }

    // The one message the last call posted, as (category, payload).
    static std::pair<std::string, std::variant<std::string, bool>> only_message() {
        auto message = app_queue().try_take();
        EXPECT_TRUE(message) << "no message was posted";
        EXPECT_FALSE(app_queue().try_take()) << "more than one message was posted";
        // With no message it returns a value no test expects, so the comparison fails instead of
        // the test crashing.
        if (!message) {
            return {"none", false};
        }
        return {message->category, message->payload};
    }

    TestHttpsServer server;
    TempDir temp;
    ScriptedDialogs dialogs;
    HttpClient http;
    QuelmClient core;
};

using Message = std::pair<std::string, std::variant<std::string, bool>>;

Message apicheck(bool ok) {
    return {"apicheck", ok};
}
Message download(std::variant<std::string, bool> payload) {
    return {"download", std::move(payload)};
}

TEST_F(CatalogueServiceTest, AFetchThroughRedirectsFillsTheCacheAndLaterCallsSendNoRequest) {
    // The first hop redirects to an absolute URL and the second to a relative path; both kinds
    // must be followed.
    server.redirect("/v1/addons", 302, server.url("/moved/addons"));
    server.redirect("/moved/addons", 301, "/current/addons");
    server.answer("/current/addons", 200, catalogue_json());

    core.get_api_data();
    EXPECT_EQ(only_message(), apicheck(true));
    const auto payload = core.api_payload();
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->at("Tavro").version, Version({13, 74}));
    EXPECT_EQ(payload->at("Quelm").download_url, "https://example.invalid/packages/quelm.zip");

    // The second call answers from the cache: it still posts apicheck(true) but sends no request,
    // so the count stays at 1 and the payload is the same object.
    core.get_api_data();
    EXPECT_EQ(only_message(), apicheck(true));
    EXPECT_EQ(core.api_payload(), payload) << "the cache is kept, not rebuilt";
    EXPECT_EQ(server.request_count("/v1/addons"), 1u);
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.header("User-Agent"), "QuelmClient/1.1.1") << request.path;
    }
}

TEST_F(CatalogueServiceTest, AClearedCacheIsFetchedAgain) {
    server.answer("/v1/addons", 200, catalogue_json());
    core.get_api_data();
    // After clearing, the next get_api_data must request again, which gives a count of 2.
    core.clear_api_payload();
    EXPECT_FALSE(core.api_payload());
    core.get_api_data();
    EXPECT_EQ(server.request_count("/v1/addons"), 2u);
    EXPECT_TRUE(core.api_payload());
}

struct FailedFetch {
    std::string name;
    int status;
    std::string body;
    std::string content_type;
};

// Names the case in test listings.
void PrintTo(const FailedFetch& c, std::ostream* out) {
    *out << c.name;
}

class CatalogueFetchFailureTest : public CatalogueServiceTest,
                                  public ::testing::WithParamInterface<FailedFetch> {};

TEST_P(CatalogueFetchFailureTest, PostsFalseKeepsTheCacheEmptyAndTheNextCallAsksAgain) {
    const FailedFetch& failure = GetParam();
    server.answer("/v1/addons", failure.status, failure.body, failure.content_type);

    // A failure leaves the cache empty, so the second call asks the server again instead of
    // repeating the failure.
    core.get_api_data();
    EXPECT_EQ(only_message(), apicheck(false));
    EXPECT_FALSE(core.api_payload());

    server.answer("/v1/addons", 200, catalogue_json());
    core.get_api_data();
    EXPECT_EQ(only_message(), apicheck(true));
    EXPECT_EQ(server.request_count("/v1/addons"), 2u);
    EXPECT_TRUE(core.api_payload());
}

// The 503 case carries a valid catalogue body, so the status alone must cause the failure. The
// HTML page with 200 fails because it does not parse.
INSTANTIATE_TEST_SUITE_P(
    Answers, CatalogueFetchFailureTest,
    ::testing::Values(
        FailedFetch{"ServiceUnavailable", 503, catalogue_json(), "application/json"},
        FailedFetch{"HtmlPageWithStatus200", 200,
                    "<html><body><h1>Welcome to the hotel network</h1></body></html>", "text/html"},
        FailedFetch{"NotAnArray", 200, R"({"addons":[]})", "application/json"},
        FailedFetch{
            "TwoElementsWithWrongTypes", 200,
            R"([{"version":13.74,"url":1,"directories":"Tavro"},{"version":[],"url":{},"directories":[1]}])",
            "application/json"},
        FailedFetch{"MissingKey", 200,
                    R"([{"version":"13.74","directories":["Tavro"]},)" + quelm_entry + "]",
                    "application/json"},
        FailedFetch{
            "UnreadableVersion", 200,
            "[" + entry_json("soon", "https://a/t.zip", R"(["Tavro"])") + "," + quelm_entry + "]",
            "application/json"}),
    [](const auto& info) { return info.param.name; });

TEST_F(CatalogueServiceTest, ATransportFailurePostsFalse) {
    // The redirect points at port 1 on the loopback, where the connection fails; that transport
    // error must post false and leave the cache empty.
    server.redirect("/v1/addons", 302, "http://127.0.0.1:1/v1/addons");
    core.get_api_data();
    EXPECT_EQ(only_message(), apicheck(false));
    EXPECT_FALSE(core.api_payload());
}

// The explicit folder entry plus two files gives 3 entries, the count checked after each
// successful download.
std::string package(const std::string& folder) {
    return ZipBuilder()
        .folder(folder)
        .file(folder + "/" + folder + "_Mainline.toc", "## Version: 13.74\n")
        .file(folder + "/core.lua", "print('hello')\n")
        .bytes();
}

TEST_F(CatalogueServiceTest, PackagesAreReachedThroughRedirectsAndFailuresKeepThePreviousOne) {
    server.answer("/v1/addons", 200, catalogue_json(server.url("")));
    server.redirect("/packages/tavro.zip", 301, "/cdn/tavro.zip");
    server.redirect("/cdn/tavro.zip", 302, server.url("/cdn/v2/tavro.zip"));
    server.answer("/cdn/v2/tavro.zip", 200, package("Tavro"), "application/zip");
    server.answer_html("/packages/quelm.zip", 404);
    core.get_api_data();
    ASSERT_EQ(only_message(), apicheck(true));

    // Tavro's package is reached through a relative 301 and then an absolute 302.
    core.get_addon("Tavro");
    EXPECT_EQ(only_message(), download("Tavro"));
    const auto tavro = core.archive();
    ASSERT_TRUE(tavro);
    EXPECT_EQ(tavro->entry_count(), 3u);

    // The Quelm failure keeps the earlier Tavro archive as the current one and makes exactly one
    // request, so it is not retried.
    core.get_addon("Quelm");
    EXPECT_EQ(only_message(), download(false));
    EXPECT_EQ(core.archive(), tavro);
    EXPECT_EQ(server.request_count("/packages/quelm.zip"), 1u);

    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.header("User-Agent"), "QuelmClient/1.1.1") << request.path;
    }
}

TEST_F(CatalogueServiceTest, AZipIsAcceptedWhateverTheStatus) {
    server.answer("/v1/addons", 200, catalogue_json(server.url("")));
    // The body is a zip despite the 404, and the download counts as a success: the content
    // decides, not the status.
    server.answer("/packages/quelm.zip", 404, package("Quelm"), "application/zip");
    core.get_api_data();
    ASSERT_EQ(only_message(), apicheck(true));

    core.get_addon("Quelm");
    EXPECT_EQ(only_message(), download("Quelm"));
    ASSERT_TRUE(core.archive());
    EXPECT_EQ(core.archive()->entry_count(), 3u);
}

TEST_F(CatalogueServiceTest, ADownloadWithoutACatalogueFailsWithoutARequest) {
    // Without a fetched catalogue there is no URL to use, so the download fails before any request
    // is made.
    core.get_addon("Tavro");
    EXPECT_EQ(only_message(), download(false));
    EXPECT_FALSE(core.archive());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CatalogueServiceTest, ClosingTheClientEndsARunningFetchWithFalse) {
    // answer_nothing stalls the request, and wait_for_requests makes sure the transfer has started
    // before close() is called. Only close() can end the transfer, because low_speed_time is an
    // hour.
    server.answer_nothing("/v1/addons");
    std::thread worker([this] { core.get_api_data(); });
    ASSERT_TRUE(server.wait_for_requests("/v1/addons", 1));

    http.close();
    worker.join();

    EXPECT_EQ(only_message(), apicheck(false));
    EXPECT_FALSE(core.api_payload());
}

TEST_F(CatalogueServiceTest, ClosingTheClientEndsARunningDownloadWithFalse) {
    server.answer("/v1/addons", 200, catalogue_json(server.url("")));
    // The catalogue is fetched on the test thread first, so only the package transfer stalls on
    // the worker.
    server.answer_nothing("/packages/tavro.zip");
    core.get_api_data();
    ASSERT_EQ(only_message(), apicheck(true));
    std::thread worker([this] { core.get_addon("Tavro"); });
    ASSERT_TRUE(server.wait_for_requests("/packages/tavro.zip", 1));

    http.close();
    worker.join();

    EXPECT_EQ(only_message(), download(false));
    EXPECT_FALSE(core.archive());
}

}  // namespace
