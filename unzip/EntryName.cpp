#include "unzip/EntryName.h"

#include <vector>

#include "platform/Text.h"

namespace unzip {

const char kStagingName[] = ".unzip-staging";

namespace {

bool IsAsciiLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

wchar_t AsciiUpper(wchar_t c) {
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
            return false;
    }
    return true;
}

// The longest component the file systems of either system hold, in UTF-16
// units on Windows (255 bytes on Linux's, checked when writing).
constexpr size_t kMaxComponentUnits = 255;

// Whether Windows would open a device for the component instead of a file:
// CON, PRN, AUX, NUL, COM1-9, LPT1-9 (also with an extension, and with blanks
// before it), and the console's CONIN$ and CONOUT$.
bool IsDeviceName(const std::wstring& part) {
    std::wstring base = part.substr(0, part.find(L'.'));
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    static const wchar_t* const kNames[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* name : kNames) {
        if (EqualsNoCase(base, name))
            return true;
    }
    if (base.size() == 4 && base[3] >= L'1' && base[3] <= L'9' &&
        (EqualsNoCase(base.substr(0, 3), L"COM") || EqualsNoCase(base.substr(0, 3), L"LPT")))
        return true;
    return false;
}

// Components that Windows cannot hold as the file the package names. Packages
// are made for Windows, so the rule is the same on every system and the
// install gives the same answer everywhere.
NameResult CheckComponent(const std::wstring& part) {
    // A stream of another file ("app.exe:more"), a device, or a name that
    // Windows quietly cuts ("a." and "a " are "a"): each writes somewhere
    // other than the file named.
    if (part.find(L':') != std::wstring::npos || IsDeviceName(part) || part.back() == L'.' ||
        part.back() == L' ')
        return NameResult::Unsafe;
    if (part.size() > kMaxComponentUnits)
        return NameResult::Undecodable;
    for (wchar_t c : part) {
        if (c < 0x20 || c == L'<' || c == L'>' || c == L'"' || c == L'|' || c == L'?' || c == L'*')
            return NameResult::Undecodable;
    }
    return NameResult::Ok;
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
        // Names on Windows are compared without case: no spelling reaches the staging.
        if (i == 0 && EqualsNoCase(parts[i], std::wstring(kStagingName,
                                                          kStagingName + sizeof kStagingName - 1)))
            return NameResult::Unsafe;
        NameResult component = CheckComponent(parts[i]);
        if (component != NameResult::Ok)
            return component;
        std::string native;
        if (!platform::FromWide(parts[i], platform::Codeset::Native, native) || native.empty())
            return NameResult::Undecodable;
        if (i > 0)
            out.path += '/';
        out.path += native;
    }
    return NameResult::Ok;
}

}  // namespace unzip
