// The current user's registry as a file tree under
// $XDG_CONFIG_HOME/kvt/registry/HKEY_CURRENT_USER (default ~/.config): one folder
// per key, one file per value, the default value in a file named "@". On
// Windows it is the system's registry, HKEY_CURRENT_USER.
#pragma once
#include <string>

namespace platform {

class UserRegistryKey {
  public:
    // Opens an existing key by its backslash-separated path. Each component is
    // escaped, so no key name reaches outside the tree; an empty component fails.
    [[nodiscard]] bool Open(const std::wstring& subKey);
    // Reads the default value's bytes. Fails when the key is not open, the value
    // is missing, or it holds more than maxBytes.
    [[nodiscard]] bool QueryDefaultValue(std::string& out, size_t maxBytes) const;
    // Test and tool support: creates the key path and writes its default value.
    [[nodiscard]] static bool WriteDefaultValue(const std::wstring& subKey,
                                                const std::string& bytes);

  private:
#ifdef _WIN32
    std::wstring subKey_;  // the key that Open found; reopened for each query
#else
    std::string folder_;
#endif
};

// The folder of a key path, or empty when the path is unusable.
[[nodiscard]] std::string RegistryKeyFolder(const std::wstring& subKey);

}  // namespace platform
