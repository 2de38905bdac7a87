// The certificate authorities that the system trusts, as PEM text, for a TLS
// library that must be handed its roots as bytes.
#pragma once
#include <string>

namespace platform {

// Every certificate of the system's root store. Empty where the TLS library
// reads the system's roots by itself (OpenSSL on POSIX systems) or where the
// store cannot be opened.
[[nodiscard]] std::string SystemRootCertificatesPem();

}  // namespace platform
