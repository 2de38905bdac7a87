#include "platform/RootCertificates.h"

namespace platform {

// OpenSSL finds the distribution's bundle itself; a blob of roots given
// beside it would only repeat that bundle.
std::string SystemRootCertificatesPem() {
    return std::string();
}

}  // namespace platform
