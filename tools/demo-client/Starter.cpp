/*
 * Runs the updater once from a settings file and passes its exit code on. RunStarter reads the
 * escaped values, converts each to the system's code page, fills the client library's command from
 * them, and then checks, starts and waits in that order. A failure at any of these steps prints a
 * message to standard error and returns 2.
 */
#include "tools/demo-client/Starter.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/Text.h"
#include "tools/common/TextFiles.h"
#include "updater/client.h"

namespace demo {

namespace {

// The record's escaping undone, then the UTF-8 text in the system's code page
// (a character it has not becomes '?', as in any client's narrow text).
std::string SystemText(const std::string& escaped) {
    const std::string utf8 = toolcommon::Unescape(escaped);
    std::wstring wide;
    std::string narrow;
    // Characters that don't map are substituted; if a conversion fails all the same, the unescaped
    // UTF-8 text is used as it is.
    if (!platform::ToWide(utf8, platform::Codeset::Utf8, wide, platform::Unmappable::Substitute) ||
        !platform::FromWide(wide, platform::Codeset::Ansi, narrow,
                            platform::Unmappable::Substitute))
        return utf8;
    return narrow;
}

}  // namespace

int RunStarter(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "demo-client: --start-updater UPDATER SETTINGS-FILE\n");
        return 2;
    }
    std::map<std::string, std::string> values;
    for (const auto& kv : toolcommon::ReadKeyValues(args[1]))
        values[kv.first] = SystemText(kv.second);
    // The pointers lead into values, so the map must stay unchanged until updater_start has
    // returned. A missing key gives null, while a key with an empty value gives an empty text.
    auto text = [&](const char* key) {
        auto it = values.find(key);
        return it == values.end() ? nullptr : it->second.c_str();
    };
    // The fallback stands in for a missing key only; a value that doesn't begin with a number
    // counts as 0.
    auto number = [&](const char* key, int fallback) {
        const char* v = text(key);
        return v ? std::atoi(v) : fallback;
    };
    // "current,new" in the updater's own terms.
    std::string current, next;
    // "1.0,1.1" gives current "1.0" and next "1.1". Without a comma the whole text is the current
    // version, since substr takes npos as "to the end", and next stays empty.
    if (const char* versions = text("version_info")) {
        std::string both = versions;
        size_t comma = both.find(',');
        current = both.substr(0, comma);
        next = comma == std::string::npos ? std::string() : both.substr(comma + 1);
    }

    updater_command command;
    updater_command_init(&command);
    command.url = text("url");
    command.md5 = text("md5");
    command.page_call_param = text("pagecallparam");
    command.forced_update = number("forcedupdate", 0);
    command.client_exe = text("clientexe");
    command.extract_path = text("extractpath");
    // Unlike the other texts, an empty version is passed as null, the same as a missing one. Both
    // strings are declared outside the block above so that these pointers stay valid.
    command.current_version = current.empty() ? nullptr : current.c_str();
    command.new_version = next.empty() ? nullptr : next.c_str();
    command.release_notes = text("ReleaseNotes");
    command.prompt_no_update = number("prompt_no_update", 0);
    command.prompt_before_update = number("prompt_before_update", 1);

    const char* bad = nullptr;
    int checked = updater_command_check(&command, &bad);
    if (checked != UPDATER_OK) {
        // bad may still be null after a failed check; the message then speaks of the command as a
        // whole.
        std::fprintf(stderr, "demo-client: %s: %s\n", bad ? bad : "command",
                     updater_strerror(checked));
        return 2;
    }
    long pid = 0;
    int started = updater_start(args[0].c_str(), &command, &pid);
    if (started != UPDATER_OK) {
        std::fprintf(stderr, "demo-client: the updater did not start: %s\n",
                     updater_strerror(started));
        return 2;
    }
    int exitCode = 0;
    int waited = updater_wait(pid, -1, &exitCode);
    if (waited != UPDATER_OK) {
        std::fprintf(stderr, "demo-client: %s\n", updater_strerror(waited));
        return 2;
    }
    // The updater's own code is returned unchanged, so a 2 seen by the caller doesn't by itself
    // tell whether the updater ran.
    return exitCode;
}

}  // namespace demo
