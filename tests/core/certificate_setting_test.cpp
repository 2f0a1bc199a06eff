#include "core/certificate_setting.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

const std::string pem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";

// In the folder of each case: "ca.pem" and "other.pem" hold a certificate, "text.pem" none,
// "hashed/" one certificate named by its hash, "plain/" one named otherwise.
void lay_out(const TempDir& d) {
    d.write_file("ca.pem", pem);
    d.write_file("other.pem", "# a comment first\n" + pem);
    d.write_file("text.pem", "-----BEGIN PRIVATE KEY-----\nMIIB\n-----END PRIVATE KEY-----\n");
    d.write_file("hashed/5ed36f99.0", pem);
    d.write_file("plain/ca.pem", pem);
}

struct SettingCase {
    std::string label{};
    std::map<std::string, std::string> variables{};  // values relative to the case's folder
    std::string os = "Linux";
    bool development = false;
    std::optional<std::string> bundle{};  // relative, as the variables
    std::optional<std::string> folder{};
    // With "<dir>" for the case's folder.
    std::optional<std::string> problem{};
    std::vector<std::string> notes{};
    std::vector<std::string> warnings{};
};

void PrintTo(const SettingCase& c, std::ostream* out) {
    *out << c.label;
}

class CertificateSettingTest : public testing::TestWithParam<SettingCase> {};

TEST_P(CertificateSettingTest, FollowsCurlsOrderAndNamesAWrongOne) {
    const SettingCase& c = GetParam();
    TempDir root;
    lay_out(root);
    const std::string dir = root.path().string();
    const auto absolute = [&](const std::string& text) {
        std::string result = text;
        for (auto at = result.find("<dir>"); at != std::string::npos; at = result.find("<dir>")) {
            result.replace(at, 5, dir);
        }
        return result;
    };
    const auto absolute_path = [&](const std::optional<std::string>& relative) {
        return relative ? std::optional<std::string>(dir + "/" + *relative) : std::nullopt;
    };
    const EnvReader env = [&](const char* name) -> std::optional<std::string> {
        const auto found = c.variables.find(name);
        if (found == c.variables.end()) {
            return std::nullopt;
        }
        return found->second.empty() ? found->second : dir + "/" + found->second;
    };

    const CertificateSetting setting = read_certificate_setting(env, c.os, c.development);

    EXPECT_EQ(setting.bundle, absolute_path(c.bundle));
    EXPECT_EQ(setting.folder, absolute_path(c.folder));
    EXPECT_EQ(setting.problem, c.problem ? std::optional(absolute(*c.problem)) : std::nullopt);
    std::vector<std::string> notes;
    for (const auto& note : c.notes) {
        notes.push_back(absolute(note));
    }
    EXPECT_EQ(setting.notes, notes);
    EXPECT_EQ(setting.warnings, c.warnings);
    EXPECT_EQ(setting.chosen(), c.bundle || c.folder || c.problem);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CertificateSettingTest,
    testing::Values(
        SettingCase{.label = "nothing set: the system's store"},
        SettingCase{.label = "empty values count as unset",
                    .variables = {{"SSL_CERT_FILE", ""}, {"CURL_CA_BUNDLE", ""}}},
        SettingCase{.label = "SSL_CERT_FILE",
                    .variables = {{"SSL_CERT_FILE", "ca.pem"}},
                    .bundle = "ca.pem",
                    .notes = {"Using certificates from <dir>/ca.pem"}},
        SettingCase{.label = "SSL_CERT_DIR",
                    .variables = {{"SSL_CERT_DIR", "hashed"}},
                    .folder = "hashed",
                    .notes = {"Using certificates from <dir>/hashed"}},
        SettingCase{.label = "SSL_CERT_FILE and SSL_CERT_DIR together",
                    .variables = {{"SSL_CERT_FILE", "other.pem"}, {"SSL_CERT_DIR", "hashed"}},
                    .bundle = "other.pem",
                    .folder = "hashed",
                    .notes = {"Using certificates from <dir>/other.pem",
                              "Using certificates from <dir>/hashed"}},
        SettingCase{.label = "CURL_CA_BUNDLE outranks both, even wrong ones",
                    .variables = {{"CURL_CA_BUNDLE", "ca.pem"},
                                  {"SSL_CERT_FILE", "missing.pem"},
                                  {"SSL_CERT_DIR", "plain"}},
                    .bundle = "ca.pem",
                    .notes = {"Using certificates from <dir>/ca.pem",
                              "SSL_CERT_FILE is not used: CURL_CA_BUNDLE takes precedence",
                              "SSL_CERT_DIR is not used: CURL_CA_BUNDLE takes precedence"}},
        SettingCase{
            .label = "the development override outranks all in development builds",
            .variables = {{"QUELMCLIENT_CA_BUNDLE", "other.pem"}, {"CURL_CA_BUNDLE", "ca.pem"}},
            .development = true,
            .bundle = "other.pem"},
        SettingCase{
            .label = "the development override is passed on unchecked",
            .variables = {{"QUELMCLIENT_CA_BUNDLE", "missing.pem"}, {"CURL_CA_BUNDLE", "ca.pem"}},
            .development = true,
            .bundle = "missing.pem"},
        SettingCase{
            .label = "the development override is not read in a packaged build",
            .variables = {{"QUELMCLIENT_CA_BUNDLE", "other.pem"}, {"SSL_CERT_FILE", "ca.pem"}},
            .bundle = "ca.pem",
            .notes = {"Using certificates from <dir>/ca.pem"}},
        SettingCase{.label = "a missing file",
                    .variables = {{"SSL_CERT_FILE", "missing.pem"}},
                    .problem = "SSL_CERT_FILE names \"<dir>/missing.pem\", which does not "
                               "exist."},
        SettingCase{.label = "a file without certificates",
                    .variables = {{"CURL_CA_BUNDLE", "text.pem"}},
                    .problem = "CURL_CA_BUNDLE names \"<dir>/text.pem\", which holds no PEM "
                               "certificate (a \"-----BEGIN CERTIFICATE-----\" block)."},
        SettingCase{.label = "a folder where a file belongs",
                    .variables = {{"SSL_CERT_FILE", "hashed"}},
                    .problem = "SSL_CERT_FILE names \"<dir>/hashed\", which is a folder, not a "
                               "file of certificates."},
        SettingCase{.label = "a file where a folder belongs",
                    .variables = {{"SSL_CERT_DIR", "ca.pem"}},
                    .problem = "SSL_CERT_DIR names \"<dir>/ca.pem\", which is not a folder."},
        SettingCase{.label = "a folder of certificates not named by their hash",
                    .variables = {{"SSL_CERT_DIR", "plain"}},
                    .problem = "SSL_CERT_DIR names \"<dir>/plain\", which holds no certificate "
                               "named by its subject hash (such as 5ed36f99.0; \"openssl "
                               "rehash\" names them so)."},
        SettingCase{.label = "one wrong of two: nothing is trusted",
                    .variables = {{"SSL_CERT_FILE", "ca.pem"}, {"SSL_CERT_DIR", "missing"}},
                    .problem = "SSL_CERT_DIR names \"<dir>/missing\", which does not exist."},
        SettingCase{.label = "Windows reads no certificate folder",
                    .variables = {{"SSL_CERT_FILE", "ca.pem"}, {"SSL_CERT_DIR", "hashed"}},
                    .os = "Windows",
                    .bundle = "ca.pem",
                    .notes = {"Using certificates from <dir>/ca.pem"},
                    .warnings = {"SSL_CERT_DIR is not used: Windows reads no folder of "
                                 "certificates; name a file of them in SSL_CERT_FILE"}}));

}  // namespace
