#include "update/replacement.h"
#include "update/zip_replacement.h"

void replace_on_windows(const std::string& package, const ReplacementTarget& target) {
    replace_from_zip(package, target, "Windows");
}
