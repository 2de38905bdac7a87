#include "tests/unzip/ExtractFixture.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Text.h"
#include "tests/support/Sandbox.h"
#include "unzip/ExtractZip.h"

namespace testing_support {

int Extract(const std::string& zip, const std::string& folder) {
    std::wstring wzip;
    std::wstring wfolder;
    (void)platform::ToWide(zip, platform::Codeset::Ansi, wzip);
    (void)platform::ToWide(folder, platform::Codeset::Ansi, wfolder);
    return ExtractZipToDir(wzip.c_str(), wfolder.c_str(), 0);
}

static void Walk(const std::string& root, const std::string& rel,
                 std::map<std::string, std::string>& out) {
    DIR* dir = opendir((root + rel).c_str());
    if (!dir)
        return;
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string relPath = rel + "/" + name;
        std::string full = root + relPath;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            out[relPath.substr(1)] = "D";
            Walk(root, relPath, out);
        } else if (S_ISLNK(st.st_mode)) {
            char buf[4096];
            ssize_t n = readlink(full.c_str(), buf, sizeof buf);
            out[relPath.substr(1)] = "L:" + std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
        } else {
            char mode[8];
            snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
            out[relPath.substr(1)] = "F" + std::string(mode) + ":" + ReadFile(full);
        }
    }
    closedir(dir);
}

std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    Walk(root, "", out);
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

std::map<std::string, std::string> NewSnapshot() {
    return {
        {"app.bin", "F755:new app"},
        {"empty", "D"},
        {"readme.txt", "F644:new readme"},
        {"sub", "D"},
        {"sub/deep", "D"},
        {"sub/deep/added.txt", "F644:added"},
        {"sub/lib.dat", "F644:new lib"},
        {"user-settings.ini", "F644:kept by every install"},
    };
}

}  // namespace testing_support
