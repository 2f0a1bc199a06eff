#include "archive/zip_archive.h"
#include "base/app_queue.h"
#include "base/log.h"
#include "core/catalogue.h"
#include "core/http_client.h"
#include "core/quelm_client.h"

namespace {

// A failure as the user and the log are told it; anything that is not an exception of ours
// still gets a line.
std::string reason_of(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "unknown failure";
    }
}

}  // namespace

std::optional<std::string> QuelmClient::fetch_catalogue(bool anew) {
    try {
        if (anew || !api_payload()) {
            const HttpResponse response = http.get_api(api_base_url + "/v1/addons");
            if (response.status != 200) {
                throw CatalogueError("the catalogue service answered " +
                                     std::to_string(response.status));
            }
            store_api_payload(std::make_shared<const Catalogue>(parse_catalogue(response.body)));
        }
        return std::nullopt;
    } catch (...) {
        return reason_of(std::current_exception());
    }
}

PackageFetch QuelmClient::fetch_package(const std::string& name) {
    try {
        // The entry as it stands now: a catalogue cleared or refetched meanwhile does not
        // change which package this download fetches.
        const auto catalogue = api_payload();
        if (!catalogue || !catalogue->contains(name)) {
            return {nullptr, "the catalogue holds no entry for " + name};
        }
        HttpResponse response = http.get_package(catalogue->at(name).download_url);
        // The status is not examined: whatever opens as a zip archive is the package.
        return {ZipArchive::open(std::move(response.body)), {}};
    } catch (...) {
        return {nullptr, reason_of(std::current_exception())};
    }
}

// Both run on worker threads. Whatever goes wrong, the window waits for exactly one message, so
// every failure ends in the false message; the reason is stored before it, for the window to log.

void QuelmClient::get_api_data(bool anew) {
    auto failure = fetch_catalogue(anew);
    const bool fetched = !failure;
    {
        std::lock_guard lock(results_mutex_);
        api_failure_ = std::move(failure).value_or("");
    }
    app_queue().post(QueueMessage{"apicheck", fetched});
}

void QuelmClient::get_addon(const std::string& name) {
    PackageFetch fetched = fetch_package(name);
    const bool ok = fetched.package != nullptr;
    {
        std::lock_guard lock(results_mutex_);
        download_failure_ = fetched.failure;
        if (ok) {
            archive_ = std::move(fetched.package);
        }
    }
    if (ok) {
        app_queue().post(QueueMessage{"download", name});
    } else {
        app_queue().post(QueueMessage{"download", false});
    }
}

std::string QuelmClient::api_failure() const {
    std::lock_guard lock(results_mutex_);
    return api_failure_;
}

std::string QuelmClient::download_failure() const {
    std::lock_guard lock(results_mutex_);
    return download_failure_;
}

std::shared_ptr<const Catalogue> QuelmClient::api_payload() const {
    std::lock_guard lock(results_mutex_);
    return api_payload_;
}

void QuelmClient::clear_api_payload() {
    store_api_payload(nullptr);
}

std::shared_ptr<const ZipArchive> QuelmClient::archive() const {
    std::lock_guard lock(results_mutex_);
    return archive_;
}

void QuelmClient::store_api_payload(std::shared_ptr<const Catalogue> payload) {
    std::lock_guard lock(results_mutex_);
    api_payload_ = std::move(payload);
}
