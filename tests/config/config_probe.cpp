// Prints what the product configuration of its own folder gives, so tests can
// check the file's places, its lookups and the registry language from outside.
#include <cstdio>

#include "config/ConfigParser.h"
#include "platform/Text.h"

int main(int argc, char** argv) {
    platform::InitProcessLocale();
    ConfigParser& config = ConfigParser::Instance();
    printf("loaded=%d\n", config.Loaded() ? 1 : 0);
    printf("language=%d\n", config.GetLanguage());
    for (int i = 1; i < argc; ++i) {
        std::string value = "<untouched>";
        bool found = config.GetValue(argv[i], value);
        printf("%s=%d:%s\n", argv[i], found ? 1 : 0, value.c_str());
    }
    return 0;
}
