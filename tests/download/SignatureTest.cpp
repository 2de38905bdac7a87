// Signed packages: keys and signatures made here and by updater-sign, packages
// served by nginx, the engine's check after the length and the digest.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

#include "download/Signature.h"
#include "tests/download/EngineRun.h"
#include "tests/support/Nginx.h"
#include "tests/support/Process.h"

namespace ts = testing_support;
using engine_test::EngineRun;
using engine_test::Md5Hex;
using engine_test::Outcome;

namespace {

// Strips only trailing newlines and carriage returns, so "abc\r\n" gives "abc" while leading
// spaces stay. The empty check comes first because back() on an empty string is undefined.
std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// Runs updater-sign; its one line of output.
std::string Sign(const std::vector<std::string>& args) {
    std::vector<std::string> argv{ts::BinDir() + "/updater-sign"};
    argv.insert(argv.end(), args.begin(), args.end());
    ts::RunResult r = ts::RunProgram(argv, 20000);
    // EXPECT and not ASSERT, because ASSERT returns no value and cannot stand in a function that
    // returns a string. After a failed run the test goes on with whatever was printed, and the
    // callers' length checks stop it.
    EXPECT_TRUE(r.finished && r.exitCode == 0) << r.output;
    return Trimmed(r.output);
}

// A publisher's Ed25519 key made in the test, for the systems where the
// signing tool (a tool of the release machine) is not built.
class TestSigner {
  public:
    // A failed key generation is not reported here: key_ stays null, PublicKey() and Sign() then
    // return an empty string, and the length checks in the test fail on it.
    TestSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {}
    // The public key as a product names it (base64 of its 32 bytes).
    std::string PublicKey() const {
        unsigned char raw[32];
        // Goes in as the size of the buffer and comes back as the number of bytes written.
        size_t length = sizeof raw;
        if (!key_ || EVP_PKEY_get_raw_public_key(key_.get(), raw, &length) != 1)
            return std::string();
        // 32 bytes are ten groups of three and two bytes more, so 11 groups of four characters:
        // the 44 the tests expect.
        return EncodeBase64(std::string(reinterpret_cast<char*>(raw), length));
    }
    // The signature of these bytes (base64).
    std::string Sign(const std::string& bytes) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
        unsigned char signature[64];
        size_t length = sizeof signature;
        // The key and context are tested first, so neither call gets a null. No digest is named
        // because Ed25519 does its own hashing, and it signs the whole message in one call, not in
        // pieces.
        if (!key_ || !ctx ||
            EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(ctx.get(), signature, &length,
                           reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
            return std::string();
        // 64 bytes are 21 groups of three and one byte more, which makes 22 groups of four
        // characters: 88.
        return EncodeBase64(std::string(reinterpret_cast<char*>(signature), length));
    }

  private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

// The signing tool's keys and signatures are those the check accepts.
TEST(SignedPackage, TheSigningToolMakesKeysAndSignaturesThatVerify) {
    if (!ts::FileExists(ts::BinDir() + "/updater-sign"))
        GTEST_SKIP() << "updater-sign, a tool of the release machine, is not built for this system";
    EngineRun e;
    const std::string key = e.box.Path("signing.pem");
    const std::string publicKey = Sign({"keygen", key});
    ASSERT_EQ(publicKey.size(), 44u) << publicKey;
    // The tool must derive the same public key again from the private key file alone.
    EXPECT_EQ(Sign({"public", key}), publicKey);
    EXPECT_EQ(ts::ReadFile(key).find("PRIVATE KEY") != std::string::npos, true);
    e.Package("p.zip", 30011);
    const std::string signature = Sign({"sign", key, e.box.Path("www/p.zip")});
    ASSERT_EQ(signature.size(), 88u) << signature;
    const PackageKey named = PackageKey::FromBase64(publicKey);
    EXPECT_EQ(VerifyPackageSignature(e.box.Path("www/p.zip"), named, signature),
              SignatureCheck::Ok);
    // Same name and size with other contents, so the old signature must fail on the bytes and not
    // on the length.
    e.Package("p.zip", 30011, 5);
    EXPECT_EQ(VerifyPackageSignature(e.box.Path("www/p.zip"), named, signature),
              SignatureCheck::Mismatch);
}

// Each case passes the MD5 of the file it really downloads, so the digest agrees every time and
// the outcome depends on the key and signature options alone.
TEST(SignedPackage, OnlyASignatureOfThePackagesBytesByTheKeyIsAccepted) {
    EngineRun e;
    const TestSigner signer;
    const std::string publicKey = signer.PublicKey();
    ASSERT_EQ(publicKey.size(), 44u) << publicKey;

    e.Package("other.zip", 70001, 7);
    // Signed before the next Package() call, since e.content then holds the bytes of p.zip.
    const std::string otherSignature = signer.Sign(e.content);
    const std::string md5 = e.Package("p.zip", 300007);
    const std::string good = signer.Sign(e.content);
    ASSERT_EQ(good.size(), 88u) << good;
    // The same package with one byte changed, and the digest the client would
    // hand over for it: only the signature tells.
    std::string flipped = e.content;
    // XOR with 1 changes the byte whatever its value was, and the length stays the same.
    flipped[1234] ^= 0x01;
    ASSERT_TRUE(ts::WriteFile(e.box.Path("www/flipped.zip"), flipped));
    const std::string flippedMd5 = Md5Hex(flipped);

    ts::Nginx nginx(e.box.Path("www"), e.box.Path("nginx"));
    ASSERT_TRUE(nginx.Start());
    // An empty logLine means that no log line may mention a signature. The bad inputs are cut from
    // good ones: good.substr(1) leaves 87 characters, not a multiple of four, while the first 40
    // characters of the key are still valid base64 but of 30 bytes, not 32.
    struct Case {
        const char* name;
        std::string file, md5;
        std::vector<std::string> signing;  // driver options
        std::string result, logLine;
    } cases[] = {
        {"good signature",
         "p.zip",
         md5,
         {"--public-key", publicKey, "--signature", good},
         "check 1",
         "INFO : package signature verified"},
        {"a flipped byte",
         "flipped.zip",
         flippedMd5,
         {"--public-key", publicKey, "--signature", good},
         "check -10",
         "INFO : package refused: the signature does not match the package"},
        {"signature of another package",
         "p.zip",
         md5,
         {"--public-key", publicKey, "--signature", otherSignature},
         "check -10",
         "INFO : package refused: the signature does not match the package"},
        {"no signature",
         "p.zip",
         md5,
         {"--public-key", publicKey},
         "check -10",
         "INFO : package refused: no signature given"},
        {"signature not base64",
         "p.zip",
         md5,
         {"--public-key", publicKey, "--signature", good.substr(1)},
         "check -10",
         "INFO : package refused: the signature is not 64 bytes of base64"},
        {"malformed key",
         "p.zip",
         md5,
         {"--public-key", publicKey.substr(0, 40), "--signature", good},
         "check -10",
         "INFO : package refused: the configured public key is not an Ed25519 key"},
        {"no key: a signature is ignored", "p.zip", md5, {"--signature", "garbage"}, "check 1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log and the package of the previous case must go, or the count of one log line and
        // the list of files would include them. In the first case there may be nothing to remove,
        // so the result is ignored.
        std::remove(e.box.Path("engine.log").c_str());
        std::remove(e.AppFile("update.zip").c_str());
        std::vector<std::string> args{"--url", nginx.HttpUrl(c.file), "--md5", c.md5};
        args.insert(args.end(), c.signing.begin(), c.signing.end());
        Outcome o = e.Run(args);
        EXPECT_TRUE(o.Has(c.result)) << o.output;
        EXPECT_TRUE(o.Has(c.result == "check 1" ? "files: update.zip" : "files:")) << o.output;
        // The else belongs to this if, although EXPECT_EQ expands to an if of its own: gtest's
        // macros are built to allow that.
        if (!c.logLine.empty())
            EXPECT_EQ(e.Count(c.logLine), 1u);
        else
            for (const std::string& l : e.Log())
                EXPECT_EQ(l.find("signature"), std::string::npos) << l;
    }
}

TEST(SignedPackage, Base64IsReadStrictly) {
    // In "TR==" the R is 010001: its first two bits complete the byte "M" and the other four must
    // be zero, as they are in "TQ==". Whitespace is accepted around the text but not inside it,
    // and bytes is compared only for rows that decode.
    struct Row {
        const char* text;
        bool ok;
        const char* bytes;
    } rows[] = {
        {"", true, ""},      {"TWFu", true, "Man"},     {"TWE=", true, "Ma"},
        {"TQ==", true, "M"}, {"  TWFu\n", true, "Man"}, {"TWF", false, ""},
        {"TQ=", false, ""},  {"T===", false, ""},       {"TQ==TWFu", false, ""},
        {"TR==", false, ""},  // bits left over after the padding
        {"TW-u", false, ""}, {"TW u", false, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        std::string out;
        ASSERT_EQ(DecodeBase64(r.text, out), r.ok);
        if (r.ok) {
            EXPECT_EQ(out, r.bytes);
            // Encoding must give the input back without its outer whitespace: for "  TWFu\n"
            // substr drops the two spaces and Trimmed the newline. For the empty text r.text[0] is
            // the terminator, so nothing is cut.
            EXPECT_EQ(EncodeBase64(out),
                      Trimmed(std::string(r.text).substr(r.text[0] == ' ' ? 2 : 0)));
        }
    }
}

}  // namespace
