/*
 * Passes the signing key with the package's signature, then the resume choice, from the
 * configuration to the engine.
 */
#include "job/ProductFeatures.h"

#include "config/ConfigParser.h"
#include "config/Log.h"
#include "config/LogText.h"

void ApplyProductFeatures(CHttpDownload& engine, const std::string& signatureBase64) {
    std::string keyText;
    ConfigParser::Instance().GetValue("PublicKey", keyText);
    const PackageKey key = PackageKey::FromBase64(keyText);
    if (key.state == PackageKey::State::Malformed)
        LOG(ERROR) << "PublicKey in ProductConfig.xml is not a base64 Ed25519 public key ["
                   << LogEscaped(keyText) << "]: every package will be refused";
    engine.RequireSignature(key, signatureBase64);

    std::string resume;
    ConfigParser::Instance().GetValue("Resume", resume);
    // Only the exact text 1 turns resuming on; another value, such as true, turns it off.
    engine.EnableResume(resume == "1");
}
