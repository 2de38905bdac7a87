/*
 * Scans the text from left to right for a dash, a key up to the next equals sign, and a value up
 * to a space or closing quote. Keys pass through ToKey both when stored and when looked up, so the
 * two sides agree on case.
 */
#include "job/cfg/CmdLineParser.h"

namespace {

constexpr wchar_t kSwitch = L'-';
constexpr wchar_t kSeparator = L'=';
constexpr wchar_t kQuote = L'"';
constexpr wchar_t kValueEnd = L' ';

}  // namespace

CCmdLineParser::CCmdLineParser(const wchar_t* text) {
    if (text)
        Parse(text);
}

std::wstring CCmdLineParser::ToKey(std::wstring key) const {
    if (!caseSensitive) {
        // Only A to Z change, as the C runtime's wide lower-casing does.
        for (wchar_t& c : key) {
            if (c >= L'A' && c <= L'Z')
                c = static_cast<wchar_t>(c - L'A' + L'a');
        }
    }
    return key;
}

void CCmdLineParser::Add(const std::wstring& key, const std::wstring& value) {
    // An entry such as -=x has no key and is dropped, while the scan goes on behind its value.
    if (key.empty())
        return;
    values.emplace(ToKey(key), value);  // an existing key keeps its first value
}

void CCmdLineParser::Parse(const wchar_t* text) {
    if (!text)
        return;
    cmdLine = text;
    values.clear();
    const std::wstring& s = cmdLine;
    const size_t n = s.size();
    size_t pos = 0;
    while (pos < n) {
        size_t dash = s.find(kSwitch, pos);
        if (dash == std::wstring::npos)
            return;
        size_t keyStart = dash + 1;
        if (keyStart >= n)
            return;
        size_t eq = s.find(kSeparator, keyStart);
        if (eq == std::wstring::npos) {
            Add(s.substr(keyStart), std::wstring());
            return;
        }
        std::wstring key = s.substr(keyStart, eq - keyStart);
        if (eq + 1 == n) {
            Add(key, std::wstring());
            return;
        }
        size_t valueStart = eq + 1;
        size_t valueEnd;
        if (s[valueStart] == kQuote) {
            ++valueStart;
            valueEnd = s.find(kQuote, valueStart);
        } else {
            valueEnd = s.find(kValueEnd, valueStart);
        }
        // Without a closing quote or a following space, the value takes the rest of the text.
        if (valueEnd == std::wstring::npos) {
            Add(key, s.substr(valueStart));
            return;
        }
        Add(key, s.substr(valueStart, valueEnd - valueStart));
        // Steps over the ending quote or space, so a dash inside a value does not start a key: in
        // -url=a-b -md5=c the value a-b ends at index 8 and the search resumes at 9.
        pos = valueEnd + 1;
    }
}

CCmdLineParser::Table::const_iterator CCmdLineParser::Find(const std::wstring& key) const {
    return values.find(ToKey(key));
}

std::wstring CCmdLineParser::Lookup(const std::wstring& key) const {
    auto it = Find(key);
    return it == values.end() ? std::wstring() : it->second;
}
