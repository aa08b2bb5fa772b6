/*
 * Clears the output before checking the name, so a failed lookup never leaves an old value behind.
 */
#include "platform/penv.h"

#include <cstdlib>
#include <cstring>

namespace platform {

bool GetEnv(const char* name, std::string* out) {
    out->clear();
    if (!name || !*name || strchr(name, '=')) return false;
    const char* value = getenv(name);
    if (!value) return false;
    out->assign(value);
    return true;
}

}  // namespace platform
