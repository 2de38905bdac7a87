#include "unzip/EntryName.h"

#include <vector>

#include "platform/Text.h"

namespace unzip {

const char kStagingName[] = ".unzip-staging";

namespace {

bool IsAsciiLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

}  // namespace

NameResult ParseEntryName(const std::string& raw, bool utf8, EntryPath& out) {
    out = EntryPath();
    std::wstring name;
    if (!platform::ToWide(raw, utf8 ? platform::Codeset::Utf8 : platform::Codeset::Cp936, name))
        return NameResult::Undecodable;
    if (name.empty())
        return NameResult::Unsafe;
    // A leading separator is an absolute path here and a rooted or UNC one on Windows.
    if (name[0] == L'/' || name[0] == L'\\')
        return NameResult::Unsafe;
    // "C:x" and "C:\x" name a drive wherever the package is opened on Windows.
    if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == L':')
        return NameResult::Unsafe;
    out.folder = name.back() == L'/' || name.back() == L'\\';

    std::vector<std::wstring> parts;
    std::wstring part;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != L'/' && name[i] != L'\\') {
            part += name[i];
            continue;
        }
        if (part == L"..")
            return NameResult::Unsafe;
        if (!part.empty() && part != L".")
            parts.push_back(part);
        part.clear();
    }
    // "./" names the install folder itself: nothing to create, nothing unsafe.
    if (parts.empty())
        return out.folder ? NameResult::Ok : NameResult::Unsafe;

    for (size_t i = 0; i < parts.size(); ++i) {
        std::string native;
        if (!platform::FromWide(parts[i], platform::Codeset::Ansi, native) || native.empty())
            return NameResult::Undecodable;
        if (i == 0 && native == kStagingName)
            return NameResult::Unsafe;
        if (i > 0)
            out.path += '/';
        out.path += native;
    }
    return NameResult::Ok;
}

}  // namespace unzip
