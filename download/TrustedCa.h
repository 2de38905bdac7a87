// The one extra certificate authority that the environment variable
// UPDATER_CA_FILE may name (a PEM file), trusted beside the system's store.
// The file is read once, by us, and handed to the transfer library as bytes:
// the library would open the name itself at every handshake and wait forever
// on a FIFO placed there.
#pragma once
#include <curl/curl.h>

#include <string>

struct TrustedCa {
    bool named = false;   // the variable names a file
    bool usable = false;  // and it was read: a plain file of bounded size
    std::string path;
    std::string pem;
};

// Reads the file the variable names; logs ERROR "CA file unreadable: " and the
// path when it names something that is not a readable plain file.
TrustedCa LoadTrustedCa();

// Adds the CA to a transfer. A named CA that could not be read fails every
// HTTPS handshake, as a missing bundle file would: trust is never widened.
void ApplyTrustedCa(CURL* curl, const TrustedCa& ca);
