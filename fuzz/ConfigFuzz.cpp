// The product configuration reader on arbitrary bytes in place of
// ProductConfig.xml, and the language text of the registry: the three names
// and the language, whatever the file and the value hold. The input is the
// file's bytes, then, after a zero byte, the language value of the client
// named "Client.exe".
#include <cstring>

#include "config/ConfigParser.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Registry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const char* nul = static_cast<const char*>(memchr(text, 0, size));
    const size_t xmlSize = nul ? static_cast<size_t>(nul - text) : size;
    const std::string language = nul ? std::string(nul + 1, text + size) : std::string("en-US");
    FUZZ_CHECK(
        platform::UserRegistryKey::WriteDefaultValue(L"SOFTWARE\\Client\\Language", language));
    std::unique_ptr<ConfigParser> config = ConfigParser::FromText(text, xmlSize);
    FUZZ_CHECK(config->GetLanguage() >= 0 && config->GetLanguage() <= 5);
    for (const char* key : {"ProgName", "CacheName", "LaunchName", "", "Other"}) {
        std::string value = "old";
        bool found = config->GetValue(key, value);
        FUZZ_CHECK(found || value == "old", key);
        FUZZ_CHECK(!found || config->Loaded(), key);
        // A value that changed is one the product's 512-byte buffer holds.
        if (value != "old") {
            FUZZ_CHECK(!value.empty() && value.size() <= 511, key);
            FUZZ_CHECK(value.find('\0') == std::string::npos, key);
        }
    }
    return 0;
}
