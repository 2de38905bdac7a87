/*
 * Runs an extraction on native paths and turns a folder tree into a map from relative path to
 * text, so that two trees compare with a plain equality. The scan and the hand-written expectation
 * both format files through FileState, which keeps them equal on systems with and without
 * permission bits. The old version, the package and the expected result describe one update, so a
 * name or content changed in one must be changed in the others.
 */
#include "tests/unzip/ExtractFixture.h"

#include <filesystem>

#include "platform/Text.h"
#include "tests/support/Sandbox.h"
#include "unzip/ExtractZip.h"

namespace fs = std::filesystem;

namespace testing_support {

int Extract(const std::string& zip, const std::string& folder) {
    std::wstring wzip;
    std::wstring wfolder;
    (void)platform::ToWide(zip, platform::Codeset::Native, wzip);
    (void)platform::ToWide(folder, platform::Codeset::Native, wfolder);
    return ExtractZipToDir(wzip.c_str(), wfolder.c_str(), 0);
}

std::string FileState(unsigned mode, const std::string& content) {
    if (!FilesHaveModes())
        return "F:" + content;
    // The mask leaves at most three octal digits, so the buffer has room to spare: 0100755 becomes
    // "755".
    char octal[8];
    snprintf(octal, sizeof octal, "%03o", mode & 0777);
    return "F" + std::string(octal) + ":" + content;
}

static void Walk(const fs::path& dir, const std::string& rel,
                 std::map<std::string, std::string>& out) {
    std::error_code ec;
    // The error-code forms end the loop instead of throwing, so a missing root gives an empty map.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path full = it->path();
        const std::string relPath = rel + (rel.empty() ? "" : "/") + full.filename().u8string();
        std::error_code statError;
        // Looks at the link itself, so a dangling link is still recorded and a link to a folder is
        // not walked into.
        const fs::file_status st = fs::symlink_status(full, statError);
        if (statError)
            continue;
        if (fs::is_symlink(st)) {
            std::error_code linkError;
            out[relPath] = "L:" + fs::read_symlink(full, linkError).u8string();
        } else if (fs::is_directory(st)) {
            // Recorded before descending, so that an empty folder also shows up in the comparison.
            out[relPath] = "D";
            Walk(full, relPath, out);
        } else {
            out[relPath] =
                FileState(static_cast<unsigned>(st.permissions()), ReadFile(full.u8string()));
        }
    }
}

std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    Walk(fs::u8path(root), "", out);
    return out;
}

void WriteOldVersion(const std::string& root) {
    MakeFolders(root + "/sub");
    WriteFile(root + "/app.bin", "old app", 0755);
    WriteFile(root + "/readme.txt", "old readme");
    WriteFile(root + "/sub/lib.dat", "old lib");
    WriteFile(root + "/user-settings.ini", "kept by every install");
}

std::vector<ZipEntry> NewVersion() {
    return {
        ZipEntry::File("app.bin", "new app", 0100755),
        ZipEntry::File("readme.txt", "new readme"),
        ZipEntry::File("sub/lib.dat", "new lib"),
        ZipEntry::File("sub/deep/added.txt", "added"),
        ZipEntry::Folder("empty/"),
    };
}

// "sub/deep" is expected although the package has no entry for it: extracting added.txt has to
// create it.
std::map<std::string, std::string> NewSnapshot() {
    return {
        {"app.bin", FileState(0755, "new app")},
        {"empty", "D"},
        {"readme.txt", FileState(0644, "new readme")},
        {"sub", "D"},
        {"sub/deep", "D"},
        {"sub/deep/added.txt", FileState(0644, "added")},
        {"sub/lib.dat", FileState(0644, "new lib")},
        {"user-settings.ini", FileState(0644, "kept by every install")},
    };
}

}  // namespace testing_support
