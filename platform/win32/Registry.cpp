#include "platform/Registry.h"

#include <windows.h>

#include <vector>

#include "platform/Text.h"
#include "platform/win32/Native.h"

namespace platform {

namespace {

// A key of the current user's hive, closed when it goes.
class Key {
  public:
    ~Key() {
        if (key_)
            RegCloseKey(key_);
    }
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

// A path with an empty component ("SOFTWARE\\\\Language") names no key: no key
// has an empty name, and the system must not be left to read it as another.
bool Usable(const std::wstring& subKey) {
    return !subKey.empty() && subKey.find(L'\0') == std::wstring::npos && subKey.front() != L'\\' &&
           subKey.back() != L'\\' && subKey.find(L"\\\\") == std::wstring::npos;
}

}  // namespace

std::string RegistryKeyFolder(const std::wstring& subKey) {
    return Usable(subKey) ? win32::NativePath(L"HKEY_CURRENT_USER\\" + subKey) : std::string();
}

bool UserRegistryKey::Open(const std::wstring& subKey) {
    subKey_.clear();
    Key key;
    if (!Usable(subKey) || RegOpenKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, KEY_QUERY_VALUE,
                                         key.out()) != ERROR_SUCCESS)
        return false;
    subKey_ = subKey;
    return true;
}

bool UserRegistryKey::QueryDefaultValue(std::string& out, size_t maxBytes) const {
    Key key;
    if (subKey_.empty() || RegOpenKeyExW(HKEY_CURRENT_USER, subKey_.c_str(), 0, KEY_QUERY_VALUE,
                                         key.out()) != ERROR_SUCCESS)
        return false;
    // The narrow form of the value, in the ANSI code page; one more byte than
    // allowed for the terminator that a text value carries.
    std::vector<char> buf(maxBytes + 2, '\0');
    DWORD size = static_cast<DWORD>(maxBytes + 1);
    DWORD type = 0;
    if (RegQueryValueExA(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()),
                         &size) != ERROR_SUCCESS)
        return false;
    std::string value(buf.data(), size);
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && !value.empty() && value.back() == '\0')
        value.pop_back();
    if (value.size() > maxBytes)
        return false;
    out = value;
    return true;
}

bool UserRegistryKey::WriteDefaultValue(const std::wstring& subKey, const std::string& bytes) {
    std::wstring text;
    if (!Usable(subKey) || !ToWide(bytes, Codeset::Ansi, text))
        return false;
    Key key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        key.out(), nullptr) != ERROR_SUCCESS)
        return false;
    return RegSetValueExW(key.get(), nullptr, 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

}  // namespace platform
