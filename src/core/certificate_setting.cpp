#include "core/certificate_setting.h"

#include <regex>
#include <system_error>

#include "base/file_io.h"
#include "base/log.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* development_bundle = "QUELMCLIENT_CA_BUNDLE";
constexpr const char* curl_bundle = "CURL_CA_BUNDLE";
constexpr const char* cert_file = "SSL_CERT_FILE";
constexpr const char* cert_dir = "SSL_CERT_DIR";

// The file's bytes, or why they cannot be had.
std::optional<std::string> read_problem(const fs::path& file, std::string& bytes) {
    try {
        bytes = file_io::read(file);
        return std::nullopt;
    } catch (const std::system_error& failure) {
        return "cannot be read (" + failure.code().message() + ")";
    }
}

// Whether `bytes` hold a PEM certificate as OpenSSL reads one ("CERTIFICATE", "X509 CERTIFICATE"
// or "TRUSTED CERTIFICATE").
bool holds_pem_certificate(const std::string& bytes) {
    static const std::regex begin_line("-----BEGIN ([A-Z0-9 ]+ )?CERTIFICATE-----");
    return std::regex_search(bytes, begin_line);
}

// "which does not exist" and the like, for the file at `path`; nothing when it serves.
std::optional<std::string> bundle_reason(const fs::path& path) {
    std::error_code error;
    const auto status = fs::status(path, error);
    if (!fs::exists(status)) {
        return "does not exist";
    }
    if (fs::is_directory(status)) {
        return "is a folder, not a file of certificates";
    }
    std::string bytes;
    if (auto problem = read_problem(path, bytes)) {
        return problem;
    }
    if (!holds_pem_certificate(bytes)) {
        return "holds no PEM certificate (a \"-----BEGIN CERTIFICATE-----\" block)";
    }
    return std::nullopt;
}

std::optional<std::string> folder_reason(const fs::path& path) {
    std::error_code error;
    const auto status = fs::status(path, error);
    if (!fs::exists(status)) {
        return "does not exist";
    }
    if (!fs::is_directory(status)) {
        return "is not a folder";
    }
    // OpenSSL looks a certificate up by the hash of its subject: "<8 hex digits>.<n>".
    static const std::regex hashed_name("[0-9a-f]{8}\\.[0-9]+");
    fs::directory_iterator entries(path, error);
    if (error) {
        return "cannot be read (" + error.message() + ")";
    }
    for (const auto& entry : entries) {
        const std::string name = platform::path_to_utf8(entry.path().filename());
        if (std::regex_match(name, hashed_name) && !bundle_reason(entry.path())) {
            return std::nullopt;
        }
    }
    return "holds no certificate named by its subject hash (such as 5ed36f99.0; \"openssl "
           "rehash\" names them so)";
}

std::string problem_text(const char* variable, const std::string& path, const std::string& reason) {
    return std::string(variable) + " names \"" + path + "\", which " + reason + ".";
}

// The value of `variable` when it is set and not empty.
std::optional<std::string> non_empty(const EnvReader& env, const char* variable) {
    auto value = env(variable);
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

class SettingBuilder {
  public:
    explicit SettingBuilder(const EnvReader& env) : env_(env) {}

    void use_bundle(const char* variable, const std::string& path) {
        if (auto reason = bundle_reason(platform::path_from_utf8(path))) {
            fail(problem_text(variable, path, *reason));
            return;
        }
        setting_.bundle = path;
    }

    void use_folder(const char* variable, const std::string& path) {
        if (auto reason = folder_reason(platform::path_from_utf8(path))) {
            fail(problem_text(variable, path, *reason));
            return;
        }
        setting_.folder = path;
    }

    // Notes each of `variables` that is set although `winner` decided.
    void pass_over(std::initializer_list<const char*> variables, const char* winner) {
        for (const char* variable : variables) {
            if (non_empty(env_, variable)) {
                setting_.notes.push_back(std::string(variable) + " is not used: " + winner +
                                         " takes precedence");
            }
        }
    }

    void warn(std::string text) { setting_.warnings.push_back(std::move(text)); }

    CertificateSetting finish() {
        if (setting_.problem) {
            // Half a setting is not what the user asked for: nothing is trusted.
            setting_.bundle.reset();
            setting_.folder.reset();
        }
        std::vector<std::string> used;
        for (const auto& path : {setting_.bundle, setting_.folder}) {
            if (path) {
                used.push_back("Using certificates from " + *path);
            }
        }
        setting_.notes.insert(setting_.notes.begin(), used.begin(), used.end());
        return std::move(setting_);
    }

  private:
    void fail(std::string problem) {
        if (!setting_.problem) {
            setting_.problem = std::move(problem);
        }
    }

    const EnvReader& env_;
    CertificateSetting setting_;
};

}  // namespace

CertificateSetting read_certificate_setting(const EnvReader& env, std::string_view os,
                                            bool development) {
    SettingBuilder builder(env);
    if (const auto path = development ? non_empty(env, development_bundle) : std::nullopt) {
        // The demo's and the tests' own certificate, passed on as it is (a test may name one
        // that its service never made): not the user's, so nothing to check or report.
        CertificateSetting setting;
        setting.bundle = *path;
        return setting;
    }
    if (const auto path = non_empty(env, curl_bundle)) {
        builder.use_bundle(curl_bundle, *path);
        builder.pass_over({cert_file, cert_dir}, curl_bundle);
        return builder.finish();
    }
    if (const auto path = non_empty(env, cert_file)) {
        builder.use_bundle(cert_file, *path);
    }
    if (const auto path = non_empty(env, cert_dir)) {
        if (os == "Windows") {
            builder.warn(std::string(cert_dir) +
                         " is not used: Windows reads no folder of "
                         "certificates; name a file of them in " +
                         cert_file);
        } else {
            builder.use_folder(cert_dir, *path);
        }
    }
    return builder.finish();
}

void log_certificate_setting(const CertificateSetting& setting) {
    for (const auto& note : setting.notes) {
        qlog::info(note);
    }
    for (const auto& warning : setting.warnings) {
        qlog::warning(warning);
    }
    if (setting.problem) {
        qlog::error(*setting.problem);
    }
}
