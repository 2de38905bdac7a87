// The updater's command line on arbitrary text: the key table, the job
// configuration built from it, and the relaunch parameter split into the
// arguments a started client gets. Besides not crashing, the table and the
// split must give back what a well-formed command line and a well-quoted
// parameter carry.
#include <set>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "job/cfg/CmdLineParser.h"
#include "job/cfg/ZipDwCfg.h"
#include "platform/CommandLine.h"

namespace {

std::vector<std::string> Pieces(const uint8_t* data, size_t size) {
    std::vector<std::string> out(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            out.emplace_back();
        else
            out.back() += static_cast<char>(data[i]);
    }
    return out;
}

std::wstring Upper(std::wstring s) {
    for (wchar_t& c : s) {
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return s;
}

void CheckTable(const CCmdLineParser& parser) {
    for (const auto& [key, value] : parser.Values()) {
        FUZZ_CHECK(!key.empty());
        FUZZ_CHECK(key.find(L'=') == std::wstring::npos);
        for (wchar_t c : key)
            FUZZ_CHECK(c < L'A' || c > L'Z');
        FUZZ_CHECK(parser.Lookup(Upper(key)) == value);
    }
}

void CheckConfig(const ZipDwCfg& cfg) {
    // The URL always ends in the start time, as a query of its own ("?") or as
    // one more parameter of the query it has ("&").
    size_t q = cfg.packageUrl.find_last_of("?&");
    FUZZ_CHECK(q != std::string::npos && q + 1 < cfg.packageUrl.size());
    FUZZ_CHECK(cfg.packageUrl[q] == '&' ? cfg.packageUrl.find('?') < q
                                        : cfg.packageUrl.find('?') == q);
    for (size_t i = q + 1; i < cfg.packageUrl.size(); ++i)
        FUZZ_CHECK(cfg.packageUrl[i] >= '0' && cfg.packageUrl[i] <= '9');
    FUZZ_CHECK(!cfg.releaseNoteLines.empty());
    for (const std::wstring& line : cfg.releaseNoteLines)
        FUZZ_CHECK(line.find(L'\n') == std::wstring::npos);
    FUZZ_CHECK(cfg.currentVersion.find(L',') == std::wstring::npos);
    FUZZ_CHECK(cfg.runLaunchExe);
}

// A command line as a client writes one, -key=value or -key="value", from
// pieces of the input taken as keys and values: the parser must give each
// first occurrence back exactly.
void CheckWellFormed(const std::vector<std::string>& pieces) {
    std::wstring text;
    std::vector<std::pair<std::wstring, std::wstring>> pairs;
    for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
        std::wstring key;
        for (char c : pieces[i]) {
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
                key += static_cast<wchar_t>(c);
        }
        if (key.empty())
            continue;
        std::wstring value = fuzz::WideFromBytes(
            reinterpret_cast<const uint8_t*>(pieces[i + 1].data()), pieces[i + 1].size());
        bool bare = !value.empty() && value.find(L' ') == std::wstring::npos && value[0] != L'"';
        if (!bare) {
            std::wstring kept;
            for (wchar_t c : value) {
                if (c != L'"')
                    kept += c;
            }
            value = kept;
        }
        if (!text.empty())
            text += L' ';
        text += L'-' + Upper(key) + L'=' + (bare ? value : L'"' + value + L'"');
        pairs.emplace_back(key, value);
    }
    CCmdLineParser parser(text.c_str());
    std::set<std::wstring> seen;
    for (const auto& [key, value] : pairs) {
        if (!seen.insert(key).second)
            continue;
        FUZZ_CHECK(parser.Found(parser.Find(key)));
        FUZZ_CHECK(parser.Lookup(key) == value);
    }
    FUZZ_CHECK(parser.Values().size() == seen.size());
}

// Quotes one argument by the rules the parameter split reverses.
std::string Quote(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
        return arg;
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        out.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
        slashes = 0;
        out += c;
    }
    out.append(2 * slashes, '\\');
    return out + '"';
}

void CheckSplit(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args)
        text += (text.empty() ? "" : " ") + Quote(a);
    FUZZ_CHECK(platform::SplitCommandLine(text) == args, text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring text = fuzz::WideFromBytes(data, size);
    CCmdLineParser parser(text.c_str());
    CheckTable(parser);

    ZipDwCfg cfg = parseZipConf(text);
    CheckConfig(cfg);
    platform::SplitCommandLine(cfg.pageCallParam);
    platform::SplitCommandLine(std::string(reinterpret_cast<const char*>(data), size));

    const std::vector<std::string> pieces = Pieces(data, size);
    CheckWellFormed(pieces);
    CheckSplit(pieces);
    return 0;
}
