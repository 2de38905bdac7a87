// Signed packages: the product may name an Ed25519 public key, and a package is
// then accepted only with a signature of its exact bytes that verifies against
// that key. Keys and signatures travel as base64 text.
#pragma once
#include <string>

// Strict base64 (the standard alphabet, '=' padding where the length needs
// it); blanks and line ends around the text are ignored. False for anything
// else, out then undefined.
[[nodiscard]] bool DecodeBase64(const std::string& text, std::string& out);
[[nodiscard]] std::string EncodeBase64(const std::string& bytes);

// The key a product names, as it was found in its configuration.
struct PackageKey {
    enum class State {
        None,       // no key: packages are not signed
        Valid,      // bytes holds the 32 bytes of an Ed25519 public key
        Malformed,  // a key was named but is not one: every package is refused
    };
    State state = State::None;
    std::string bytes;

    // From the configuration's text; empty text is no key.
    [[nodiscard]] static PackageKey FromBase64(const std::string& text);
};

// Why a package was refused, or Ok.
enum class SignatureCheck { Ok, NoSignature, BadSignatureText, BadKey, Unreadable, Mismatch };
[[nodiscard]] const char* SignatureCheckText(SignatureCheck result);

// Checks the signature (base64) of the file's bytes against the key.
[[nodiscard]] SignatureCheck VerifyPackageSignature(const std::string& path, const PackageKey& key,
                                                    const std::string& signatureBase64);
