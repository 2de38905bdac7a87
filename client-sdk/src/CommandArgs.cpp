#include "client-sdk/src/CommandArgs.h"

#include <cstddef>

namespace updater_client {

bool QuoteValue(const std::string& value, std::string& out) {
    // Inside quotes a value runs to the next quote, and there is no escape; a
    // bare value runs to the next blank, and one that starts with a quote would
    // be read as a quoted one.
    if (value.find('"') == std::string::npos) {
        out = "\"" + value + "\"";
        return true;
    }
    if (value.find(' ') != std::string::npos || value[0] == '"')
        return false;
    out = value;
    return true;
}

namespace {

const char* Text(const char* p) {
    return p ? p : "";
}

// A field added after the caller's struct was compiled takes its default.
template <typename T>
bool Has(const updater_command& c, const T& field) {
    return static_cast<size_t>(reinterpret_cast<const char*>(&field) -
                               reinterpret_cast<const char*>(&c)) +
               sizeof field <=
           c.size;
}

}  // namespace

int CommandArguments(const updater_command& c, std::vector<std::string>& args,
                     const char*& badKey) {
    args.clear();
    badKey = nullptr;
    if (c.size < offsetof(updater_command, prompt_before_update) + sizeof(int)) {
        badKey = "size";
        return UPDATER_E_INVALID;
    }
    std::string current = Text(c.current_version), next = Text(c.new_version);
    std::string versions;
    if (!current.empty() || !next.empty()) {
        // The first comma ends the current version; commas before it are skipped,
        // so an empty current version would take the new one's place.
        if (current.empty() || current.find(',') != std::string::npos) {
            badKey = "version_info";
            return UPDATER_E_UNQUOTABLE;
        }
        versions = next.empty() ? current : current + "," + next;
    }
    struct Entry {
        const char* key;
        std::string value;
    };
    std::vector<Entry> entries = {
        {"url", Text(c.url)},
        {"md5", Text(c.md5)},
        {"pagecallparam", Text(c.page_call_param)},
        {"forcedupdate", std::to_string(c.forced_update)},
        {"clientexe", Text(c.client_exe)},
        {"extractpath", Text(c.extract_path)},
        {"version_info", versions},
        {"ReleaseNotes", Text(c.release_notes)},
        {"prompt_no_update", std::to_string(c.prompt_no_update)},
        {"prompt_before_update", std::to_string(c.prompt_before_update)},
    };
    if (Has(c, c.signature))
        entries.push_back({"signature", Text(c.signature)});
    for (const Entry& e : entries) {
        // An empty value and an absent key read the same; leaving it out keeps
        // the line short.
        if (e.value.empty())
            continue;
        std::string quoted;
        if (!QuoteValue(e.value, quoted)) {
            badKey = e.key;
            return UPDATER_E_UNQUOTABLE;
        }
        args.push_back(std::string("-") + e.key + "=" + quoted);
    }
    return UPDATER_OK;
}

}  // namespace updater_client
