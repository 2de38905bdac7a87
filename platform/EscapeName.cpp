// The escaping of object names into single path components, the same on every
// system so that a name maps to the same component wherever it is used.
#include <cstdint>
#include <cstdio>

#include "platform/RuntimeDir.h"

namespace platform {

namespace {

uint64_t Fnv1a(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

std::string EscapeName(const std::string& name, size_t maxLen) {
    if (name.empty())
        return "%";
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || (c == '.' && i > 0);
        if (keep) {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    if (out.size() > maxLen) {
        char hex[40];
        snprintf(hex, sizeof hex, "#%016llx%zu", static_cast<unsigned long long>(Fnv1a(name)),
                 name.size());
        out = hex;
    }
    return out;
}

}  // namespace platform
