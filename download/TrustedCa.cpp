#include "download/TrustedCa.h"

#include <cstdlib>

#include "config/Log.h"
#include "download/HttpDownload.h"
#include "platform/Files.h"
#include "platform/RootCertificates.h"

namespace {

// A bundle of every public CA is a few hundred kilobytes.
constexpr size_t kMaxCaBytes = 16u << 20;

}  // namespace

TrustedCa LoadTrustedCa() {
    TrustedCa ca;
    ca.roots = platform::SystemRootCertificatesPem();
    const char* path = std::getenv(kCaFileVariable);
    if (!path || !*path)
        return ca;
    ca.named = true;
    ca.path = path;
    ca.usable = platform::ReadRegularFile(ca.path, ca.pem, kMaxCaBytes) == platform::ReadResult::Ok;
    if (!ca.usable) {
        LOG(ERROR) << "CA file unreadable: " << ca.path;
        ca.roots.clear();
        return ca;
    }
    // The file's first line must never join the last line of the roots.
    if (!ca.roots.empty() && ca.roots.back() != '\n')
        ca.roots += '\n';
    ca.roots += ca.pem;
    return ca;
}

void ApplyTrustedCa(CURL* curl, const TrustedCa& ca) {
    if (!ca.named && ca.roots.empty())
        return;
    // An empty blob holds no certificate, which the library reports as a bad
    // CA file: the same failure as a bundle that is missing.
    struct curl_blob blob;
    blob.data = const_cast<char*>(ca.roots.data());
    blob.len = ca.usable || !ca.named ? ca.roots.size() : 0;
    blob.flags = CURL_BLOB_COPY;
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
}
