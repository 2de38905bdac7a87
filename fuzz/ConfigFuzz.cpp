// The product configuration reader on arbitrary bytes in place of
// ProductConfig.xml: the three names and the language, whatever the file holds.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "config/ConfigParser.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Init();
    // A language for one client name, so that the registry lookup the name
    // leads to finds a value to read.
    const std::string key =
        fuzz::Scratch() + "/config/kvt/registry/HKEY_CURRENT_USER/SOFTWARE/Client/Language";
    std::filesystem::create_directories(key);
    std::ofstream(key + "/@") << "en-US";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<ConfigParser> config =
        ConfigParser::FromText(reinterpret_cast<const char*>(data), size);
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
