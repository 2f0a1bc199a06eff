#include "archive/zip_archive.h"
#include "base/app_queue.h"
#include "core/catalogue.h"
#include "core/http_client.h"
#include "core/quelm_client.h"

// Both operations run on worker threads. Whatever goes wrong, the window waits for exactly one
// message, so every failure, expected or not, ends in the false message; the window logs it.

void QuelmClient::get_api_data() {
    bool fetched = false;
    try {
        if (!api_payload()) {
            const HttpResponse response = http.get_api(api_base_url + "/v1/addons");
            if (response.status != 200) {
                throw CatalogueError("the catalogue service answered " +
                                     std::to_string(response.status));
            }
            store_api_payload(std::make_shared<const Catalogue>(parse_catalogue(response.body)));
        }
        fetched = true;
    } catch (...) {
        fetched = false;
    }
    app_queue().post(QueueMessage{"apicheck", fetched});
}

void QuelmClient::get_addon(const std::string& name) {
    try {
        // The entry as it stands now: a catalogue cleared or refetched meanwhile does not
        // change which package this download fetches.
        const auto catalogue = api_payload();
        if (catalogue && catalogue->contains(name)) {
            HttpResponse response = http.get_package(catalogue->at(name).download_url);
            // The status is not examined: whatever opens as a zip archive is the package.
            store_archive(ZipArchive::open(std::move(response.body)));
            app_queue().post(QueueMessage{"download", name});
            return;
        }
    } catch (...) {
    }
    app_queue().post(QueueMessage{"download", false});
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

void QuelmClient::store_archive(std::shared_ptr<const ZipArchive> archive) {
    std::lock_guard lock(results_mutex_);
    archive_ = std::move(archive);
}
