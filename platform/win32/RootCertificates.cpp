#include "platform/RootCertificates.h"

#include <windows.h>

#include <wincrypt.h>

namespace platform {

// Schannel checks nothing by itself when the transfer library verifies the
// chain, and a blob of roots given to the library becomes its only roots:
// the system's store goes into the blob so that it stays trusted.
std::string SystemRootCertificatesPem() {
    std::string pem;
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (!store)
        return pem;
    for (PCCERT_CONTEXT cert = nullptr; (cert = CertEnumCertificatesInStore(store, cert));) {
        DWORD size = 0;
        if (!CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded,
                                  CRYPT_STRING_BASE64HEADER, nullptr, &size) ||
            size == 0)
            continue;
        std::string text(size, '\0');
        if (!CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded,
                                  CRYPT_STRING_BASE64HEADER, &text[0], &size))
            continue;
        text.resize(size);
        pem += text;
    }
    CertCloseStore(store, 0);
    return pem;
}

}  // namespace platform
