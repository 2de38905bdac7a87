// What the product configuration asks of the download beyond the plain run:
// signed packages (<PublicKey>, an Ed25519 public key in base64) and resumed
// downloads (<Resume>1</Resume>). A product that names neither gets the plain
// run, with nothing logged here.
#pragma once
#include <string>

#include "download/HttpDownload.h"

// Reads both settings and applies them to the engine, with the package's
// signature from the command line. A key that is named but is no key is
// logged as an error, and every package is then refused.
void ApplyProductFeatures(CHttpDownload& engine, const std::string& signatureBase64);
