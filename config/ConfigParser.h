// The product configuration: ProgName, CacheName and LaunchName from
// ProductConfig.xml beside the executable (or in its parent folder), and the
// interface language from the current user's registry.
#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include <tinyxml2.h>

class ConfigParser {
  public:
    // The one instance, created on first use (the log set-up, before any other
    // thread exists) and destroyed at process exit.
    static ConfigParser& Instance();

    // False, with out untouched, when nothing was loaded or the root has no child
    // element of that name. Otherwise out takes the element's text when that is
    // not empty, and the result is whether out is non-empty afterwards.
    bool GetValue(std::string key, std::string& out) const;

    // 0 Simplified Chinese, 1 English, 2 Traditional Chinese, 3 Japanese,
    // 4 Vietnamese, 5 Indonesian.
    int GetLanguage() const { return language_; }

    bool Loaded() const { return loaded_; }

    // A configuration read from XML text as if it were the file's contents, its
    // language looked up as at start-up; for tests and fuzzing.
    static std::unique_ptr<ConfigParser> FromText(const char* xml, size_t size);

    // The language index for a registry text; exposed for tests.
    static int LanguageFromText(const char* text);

    ConfigParser(const ConfigParser&) = delete;
    ConfigParser& operator=(const ConfigParser&) = delete;

  private:
    ConfigParser();
    ConfigParser(const char* xml, size_t size);
    // After the document was loaded or parsed: takes its values on success.
    void Accept();
    // Loads the document from the file; the XML library's error code, 0 on success.
    int Load(const std::string& path);
    void ReadValues();
    void ReadLanguage();

    bool loaded_ = false;
    int language_ = 0;
    tinyxml2::XMLDocument doc_;
    // Every direct child of the root, read once at load: the first element of
    // each name, with whether its text converted to something. The document
    // decodes texts in place on first read, so later lookups from other threads
    // touch only this table.
    struct Entry {
        bool hasText = false;
        std::string text;
    };
    std::map<std::string, Entry> values_;
};
