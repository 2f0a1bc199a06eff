#include "support/scoped_env.h"

#include <stdlib.h>

namespace {

void apply(const std::string& name, const std::optional<std::string>& value) {
#if defined(_WIN32)
    // An empty value removes the variable on Windows: the C runtime has no other way.
    ::_putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
#endif
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* current = ::getenv(name_.c_str())) {
        previous_ = current;
    }
    apply(name_, value);
}

ScopedEnv::~ScopedEnv() {
    apply(name_, previous_);
}
