// The user's certificate and proxy variables, each against the catalogue service started as a
// process, whose certificate nothing else trusts, and through a real CONNECT proxy.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "core/certificate_setting.h"
#include "core/http_client.h"
#include "platform/platform.h"
#include "support/child_process.h"
#include "support/loopback_port.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

#if defined(QUELM_CATALOGUE_SERVER_EXE) && defined(QUELM_CONNECT_PROXY_EXE)

namespace fs = std::filesystem;

namespace {

// The catalogue service on its own certificate, and beside it the forms a user keeps
// certificates in: "bundle.pem" (a copy of the service's), "hashed/" (the same, named by its
// subject hash), "stranger.pem" (another authority's), "notes.txt" and "empty/".
class Catalogue {
  public:
    // Built once for the suite: two add-on archives, the catalogue server serving them, and the
    // certificate forms that rows point variables at.
    Catalogue() {
        for (const std::string name : {"Tavro", "Quelm"}) {
            // Each archive holds one .toc file with a version line and lies at
            // catalogue/addons/<name>/<name>-1.0.zip.
            root_.write_file(
                "catalogue/addons/" + name + "/" + name + "-1.0.zip",
                ZipBuilder().file(name + "/" + name + ".toc", "## Version: 1.0\n").bytes());
        }
        // Constructed here, in the body, after the archives exist. Standard output is captured for
        // the server's first line, and standard error is discarded.
        server_.emplace(std::vector<std::string>{QUELM_CATALOGUE_SERVER_EXE, "--root",
                                                 (root_.path() / "catalogue").string()},
                        ChildProcess::Output::capture, ChildProcess::Output::discard);
        // That first line is taken as the base URL. If none arrives within 30 seconds it stays
        // empty, and every row fails its starts_with assertion.
        base_url_ = server_->read_line(std::chrono::seconds(30)).value_or("");
        // Looked for only after the server's first line has been read.
        const fs::path certificate = root_.path() / "catalogue" / "tls" / "cert.pem";
        fs::copy_file(certificate, root_.path() / "bundle.pem");
        fs::create_directories(root_.path() / "hashed");
        // openssl prints the certificate's subject hash, and a copy named <hash>.0 is the form an
        // SSL_CERT_DIR lookup finds. With no output the copy is named none.0, which no hash lookup
        // matches.
        ChildProcess hash({"openssl", "x509", "-hash", "-noout", "-in", certificate.string()},
                          ChildProcess::Output::capture);
        const auto name = hash.read_line(std::chrono::seconds(10)).value_or("none");
        fs::copy_file(certificate, root_.path() / "hashed" / (name + ".0"));
        // A self-signed authority unrelated to the service's certificate, valid for one day, with
        // an unencrypted key.
        ChildProcess stranger(
            {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", (root_.path() / "stranger.key").string(), "-out",
             (root_.path() / "stranger.pem").string(), "-days", "1", "-subj", "/CN=Stranger CA"},
            ChildProcess::Output::discard, ChildProcess::Output::discard);
        // Waited for, so stranger.pem exists before any row runs.
        stranger.wait();
        // A file with no PEM block and a folder with no certificates, for the rows that expect an
        // error.
        root_.write_file("notes.txt", "no certificate here\n");
        root_.make_folder("empty");
    }

    const std::string& base_url() const { return base_url_; }
    // Joins name to the root. With an empty name, std::filesystem appends a trailing separator,
    // which is why the mark <dir>/ carries its own slash.
    std::string path(const std::string& name) const { return (root_.path() / name).string(); }

  private:
    TempDir root_;
    std::optional<ChildProcess> server_;
    std::string base_url_;
};

struct FormCase {
    std::string label;
    // Values with "<dir>/" for the certificates' folder, "<proxy>" for the running proxy's
    // address and "<dead>" for one where nothing listens.
    std::map<std::string, std::string> variables;
    // Whether get_api must return without throwing.
    bool reads_catalogue;
    // Whether the proxy must print a CONNECT line for the service.
    bool through_proxy;
    // A part of the failure's message.
    std::string failure;
};

void PrintTo(const FormCase& c, std::ostream* out) {
    *out << c.label;
}

class TrustAndProxyTest : public testing::TestWithParam<FormCase> {
  protected:
    // One catalogue serves every row, so the server and the openssl calls run once per suite.
    static void SetUpTestSuite() { catalogue_ = new Catalogue(); }
    static void TearDownTestSuite() {
        delete catalogue_;
        catalogue_ = nullptr;
    }
    static Catalogue* catalogue_;
};

Catalogue* TrustAndProxyTest::catalogue_ = nullptr;

TEST_P(TrustAndProxyTest, ReadsTheCatalogueAsTheVariablesSay) {
    const FormCase& c = GetParam();
    // Fails when the server printed nothing, and ties the service to loopback, which the no_proxy
    // row names.
    ASSERT_TRUE(catalogue_->base_url().starts_with("https://127.0.0.1:"));
    // A fresh proxy for each row, so anything it prints later belongs to this row; its first line
    // is its address.
    ChildProcess proxy({QUELM_CONNECT_PROXY_EXE}, ChildProcess::Output::capture);
    const auto proxy_url = proxy.read_line(std::chrono::seconds(10));
    ASSERT_TRUE(proxy_url) << "the proxy printed no address";
    const std::map<std::string, std::string> places{
        {"<dir>/", catalogue_->path("")},
        {"<proxy>", *proxy_url},
        {"<dead>", "http://127.0.0.1:" + std::to_string(free_loopback_port())}};
    // Replaces every occurrence of each mark. It fills both the variable values and the expected
    // failure text, so messages that quote a path or a proxy address can match.
    const auto fill = [&](std::string value) {
        for (const auto& [mark, text] : places) {
            for (auto at = value.find(mark); at != std::string::npos; at = value.find(mark)) {
                value.replace(at, mark.size(), text);
            }
        }
        return value;
    };
    // Only the row's variables: none of the machine's own.
    std::vector<std::unique_ptr<ScopedEnv>> environment;
    // All eleven variables are cleared first so the machine's own values cannot leak in. The row's
    // values are pushed after and win over the clearing for the same name. Each ScopedEnv restores
    // its variable when the vector goes at the end of the test.
    for (const char* name :
         {"CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR", "https_proxy", "HTTPS_PROXY",
          "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY", "HTTP_PROXY", "http_proxy"}) {
        environment.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }
    for (const auto& [name, value] : c.variables) {
        environment.push_back(std::make_unique<ScopedEnv>(name, fill(value)));
    }

    // As the program starts: the setting read from the environment, then the client.
    HttpOptions options;
    // Read only after the environment is in place, so it sees the row's variables alone.
    options.use_certificates(read_certificate_setting(&platform::env, "Linux", false));
    // Bounds the connection attempt, which the <dead> row depends on.
    options.connect_timeout = std::chrono::seconds(5);
    HttpClient http(options);
    const std::string url = catalogue_->base_url() + "/v1/addons";
    std::string failure;
    // Any HttpError becomes the failure text. A non-200 status without a throw fails the EXPECT
    // but leaves failure empty.
    try {
        EXPECT_EQ(http.get_api(url).status, 200);
    } catch (const HttpError& error) {
        failure = error.what();
    }

    if (c.reads_catalogue) {
        EXPECT_EQ(failure, "");
    } else {
        // The message only has to contain the row's filled-in fragment.
        EXPECT_NE(failure.find(fill(c.failure)), std::string::npos) << failure;
    }
    // The proxy writes its line before it opens the tunnel, so it is there by now if ever.
    const auto seen = proxy.read_line(std::chrono::milliseconds(300));
    if (c.through_proxy) {
        EXPECT_EQ(seen, "CONNECT " + url.substr(8, url.find('/', 8) - 8));
    } else {
        EXPECT_EQ(seen, std::nullopt);
    }
}

// The rows show these rules. With nothing set, the service is not trusted. A file holding only an
// unrelated authority does not make it trusted. SSL_CERT_DIR still counts when SSL_CERT_FILE is
// set, and CURL_CA_BUNDLE outranks SSL_CERT_FILE. A bad certificate variable is reported by name
// and path. https_proxy, HTTPS_PROXY and all_proxy route through the proxy and HTTP_PROXY does
// not, while no_proxy overrides them. A dead proxy's error names the proxy setting.
INSTANTIATE_TEST_SUITE_P(
    Forms, TrustAndProxyTest,
    testing::Values(
        FormCase{"nothing set: the service's certificate is trusted nowhere else",
                 {},
                 false,
                 false,
                 "SSL"},
        FormCase{"SSL_CERT_FILE", {{"SSL_CERT_FILE", "<dir>/bundle.pem"}}, true, false, ""},
        FormCase{"SSL_CERT_DIR", {{"SSL_CERT_DIR", "<dir>/hashed"}}, true, false, ""},
        FormCase{"CURL_CA_BUNDLE", {{"CURL_CA_BUNDLE", "<dir>/bundle.pem"}}, true, false, ""},
        FormCase{"SSL_CERT_FILE in place of the system's store: a stranger is not trusted",
                 {{"SSL_CERT_FILE", "<dir>/stranger.pem"}},
                 false,
                 false,
                 "SSL"},
        FormCase{"SSL_CERT_FILE and SSL_CERT_DIR together",
                 {{"SSL_CERT_FILE", "<dir>/stranger.pem"}, {"SSL_CERT_DIR", "<dir>/hashed"}},
                 true,
                 false,
                 ""},
        FormCase{"CURL_CA_BUNDLE outranks SSL_CERT_FILE",
                 {{"CURL_CA_BUNDLE", "<dir>/bundle.pem"}, {"SSL_CERT_FILE", "<dir>/stranger.pem"}},
                 true,
                 false,
                 ""},
        FormCase{"a missing SSL_CERT_FILE",
                 {{"SSL_CERT_FILE", "<dir>/missing.pem"}},
                 false,
                 false,
                 "SSL_CERT_FILE names \"<dir>/missing.pem\", which does not exist."},
        FormCase{"a CURL_CA_BUNDLE without certificates",
                 {{"CURL_CA_BUNDLE", "<dir>/notes.txt"}},
                 false,
                 false,
                 "CURL_CA_BUNDLE names \"<dir>/notes.txt\", which holds no PEM certificate"},
        FormCase{"an SSL_CERT_DIR without hashed certificates",
                 {{"SSL_CERT_DIR", "<dir>/empty"}},
                 false,
                 false,
                 "SSL_CERT_DIR names \"<dir>/empty\", which holds no certificate named by its "
                 "subject hash"},
        FormCase{"https_proxy",
                 {{"SSL_CERT_FILE", "<dir>/bundle.pem"}, {"https_proxy", "<proxy>"}},
                 true,
                 true,
                 ""},
        FormCase{"HTTPS_PROXY",
                 {{"SSL_CERT_FILE", "<dir>/bundle.pem"}, {"HTTPS_PROXY", "<proxy>"}},
                 true,
                 true,
                 ""},
        FormCase{"all_proxy",
                 {{"SSL_CERT_FILE", "<dir>/bundle.pem"}, {"all_proxy", "<proxy>"}},
                 true,
                 true,
                 ""},
        FormCase{"no_proxy sends the host around the proxy",
                 {{"SSL_CERT_FILE", "<dir>/bundle.pem"},
                  {"https_proxy", "<proxy>"},
                  {"no_proxy", "localhost,127.0.0.1"}},
                 true,
                 false,
                 ""},
        FormCase{"HTTP_PROXY is no proxy for https, as in curl",
                 {{"SSL_CERT_FILE", "<dir>/bundle.pem"}, {"HTTP_PROXY", "<proxy>"}},
                 true,
                 false,
                 ""},
        FormCase{"a proxy where nothing listens",
                 {{"SSL_CERT_FILE", "<dir>/bundle.pem"}, {"https_proxy", "<dead>"}},
                 false,
                 false,
                 "[proxy setting: https_proxy=<dead>]"}));

}  // namespace

#endif
