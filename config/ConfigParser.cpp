#include "config/ConfigParser.h"

#include <cctype>
#include <cstring>

#include "config/Log.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/Text.h"

namespace {

// A value handed out never exceeds this many bytes in the user's code set.
constexpr size_t kMaxValueBytes = 511;
// The client name in the language key holds fewer wide characters than this.
constexpr size_t kMaxKeyNameChars = 128;
// A product configuration is a few lines; a larger file is not one.
constexpr size_t kMaxConfigBytes = 16u << 20;
// The registry text is read into a buffer of this size, terminator included.
constexpr size_t kLanguageBufferBytes = 260;

bool ContainsNoCase(const char* text, const char* word) {
    size_t n = strlen(word);
    for (const char* p = text; *p; ++p) {
        size_t i = 0;
        while (i < n && p[i] &&
               tolower(static_cast<unsigned char>(p[i])) ==
                   tolower(static_cast<unsigned char>(word[i])))
            ++i;
        if (i == n)
            return true;
    }
    return false;
}

}  // namespace

ConfigParser& ConfigParser::Instance() {
    static ConfigParser instance;
    return instance;
}

ConfigParser::ConfigParser() {
    std::string exe = platform::ExecutablePath();
    size_t slash = platform::LastPathSeparator(exe);
    if (exe.empty() || slash == std::string::npos)
        return;
    std::string folder = exe.substr(0, slash);
    const std::string file = std::string(1, platform::kPathSeparator) + "ProductConfig.xml";
    std::string path = folder + file;
    if (!platform::PathExists(path)) {
        size_t up = platform::LastPathSeparator(folder);
        // An executable in the root folder has no parent to fall back to.
        if (up != std::string::npos)
            path = folder.substr(0, up) + file;
    }
    LOG(INFO) << "product config path: " << path;
    int err = Load(path);
    if (err != 0) {
        LOG(ERROR) << "Error when load [" << path << "] error[" << err << "]";
        return;
    }
    Accept();
}

ConfigParser::ConfigParser(const char* xml, size_t size) {
    if (doc_.Parse(xml, size) == tinyxml2::XML_SUCCESS)
        Accept();
}

std::unique_ptr<ConfigParser> ConfigParser::FromText(const char* xml, size_t size) {
    return std::unique_ptr<ConfigParser>(new ConfigParser(xml, size));
}

void ConfigParser::Accept() {
    loaded_ = true;
    ReadValues();
    ReadLanguage();
}

int ConfigParser::Load(const std::string& path) {
    // Read by ourselves rather than by the XML library, which would wait
    // forever on a FIFO placed at the name: anything but a plain file counts as
    // a file that cannot be opened.
    std::string bytes;
    switch (platform::ReadRegularFile(path, bytes, kMaxConfigBytes)) {
        case platform::ReadResult::Ok:
            break;
        case platform::ReadResult::Missing:
        case platform::ReadResult::OpenFailed:
            return tinyxml2::XML_ERROR_FILE_NOT_FOUND;
        case platform::ReadResult::NotRegular:
            return tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED;
        case platform::ReadResult::Failed:
            return tinyxml2::XML_ERROR_FILE_READ_ERROR;
    }
    doc_.Parse(bytes.data(), bytes.size());
    return doc_.ErrorID();
}

void ConfigParser::ReadValues() {
    const tinyxml2::XMLElement* root = doc_.FirstChildElement();
    if (!root)
        return;
    for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e;
         e = e->NextSiblingElement()) {
        std::string name = e->Name();
        if (values_.count(name))
            continue;  // the first element of a name counts
        Entry entry;
        // The text is the first child's, and only when that child is text: a
        // comment or an element in front of it means no text.
        const tinyxml2::XMLNode* first = e->FirstChild();
        const char* text = first && first->ToText() ? first->Value() : nullptr;
        if (text) {
            std::wstring wide;
            std::string narrow;
            // A malformed sequence, or a character that the user's code set
            // lacks, becomes a default character; the value is kept.
            if (platform::ToWide(text, platform::Codeset::Utf8, wide,
                                 platform::Unmappable::Substitute) &&
                platform::FromWide(wide, platform::Codeset::Ansi, narrow,
                                   platform::Unmappable::Substitute)) {
                size_t nul = narrow.find('\0');
                if (nul != std::string::npos)
                    narrow.resize(nul);
                // A value too long for the product's buffer is taken as unconvertible
                // rather than cut into a different name.
                if (!narrow.empty() && narrow.size() <= kMaxValueBytes) {
                    entry.hasText = true;
                    entry.text = narrow;
                }
            }
        }
        values_.emplace(name, entry);
    }
}

bool ConfigParser::GetValue(std::string key, std::string& out) const {
    if (!loaded_)
        return false;
    auto it = values_.find(key);
    if (it == values_.end())
        return false;
    if (it->second.hasText)
        out = it->second.text;
    return !out.empty();
}

int ConfigParser::LanguageFromText(const char* text) {
    static const char* const kTexts[] = {"en-US", "zh-HK", "ja", "vi", "id"};
    for (int i = 0; i < 5; ++i) {
        if (ContainsNoCase(text, kTexts[i]))
            return i + 1;
    }
    return 0;
}

void ConfigParser::ReadLanguage() {
    std::string name;
    GetValue("ProgName", name);
    if (name.size() >= 4)
        name.resize(name.size() - 4);
    // The value is in the user's code set, as every value handed out is.
    std::wstring wideName;
    if (!platform::ToWide(name, platform::Codeset::Ansi, wideName) ||
        wideName.size() + 1 > kMaxKeyNameChars)
        wideName.clear();
    platform::UserRegistryKey key;
    if (!key.Open(L"SOFTWARE\\" + wideName + L"\\Language"))
        return;
    std::string value;
    // The terminator takes one byte of the buffer, so a longer text does not fit.
    if (!key.QueryDefaultValue(value, kLanguageBufferBytes - 1))
        return;
    language_ = LanguageFromText(value.c_str());
}
