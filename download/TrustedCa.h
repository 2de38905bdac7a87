// The one extra certificate authority that the environment variable
// UPDATER_CA_FILE may name (a PEM file), trusted beside the system's store.
// The file is read once, by us, and handed to the transfer library as bytes:
// the library would open the name itself at every handshake and wait forever
// on a FIFO placed there. Where the library must be handed the system's roots
// as well (Schannel: a blob becomes its only roots), they come first.
#pragma once
#include <curl/curl.h>

#include <string>

struct TrustedCa {
    bool named = false;   // the variable names a file
    bool usable = false;  // and it was read: a plain file of bounded size
    std::string path;
    std::string pem;
    // The bytes handed to the library: the system's roots where it needs them,
    // then the named CA. Empty when the library's own roots are enough.
    std::string roots;
};

// Reads the file the variable names; logs ERROR "CA file unreadable: " and the
// path when it names something that is not a readable plain file.
[[nodiscard]] TrustedCa LoadTrustedCa();

// Adds the roots to a transfer. A named CA that could not be read fails every
// HTTPS handshake, as a missing bundle file would: trust is never widened.
void ApplyTrustedCa(CURL* curl, const TrustedCa& ca);
