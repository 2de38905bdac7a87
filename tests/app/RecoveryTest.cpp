// An install of a 20 000-file package killed with signal 9 at several points,
// then a start of the updater for that install folder: the start finds the
// folder wholly old or wholly new before it does anything else, and says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/support/Process.h"
#include "tests/support/Sandbox.h"
#include "tests/support/zip/ZipMaker.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Under wine every file call goes through the wine server, and 20 000 files
// in five installs would take minutes: a tenth of them shows the same steps.
const int kFiles = OnWindows() ? 2000 : 20000;

std::string Name(int i) {
    return "lib/d" + std::to_string(i / 500) + "/f" + std::to_string(i) + ".txt";
}

// Every regular file below root by relative path, with its content; folders
// only as the paths lead through them, and anything else under its own mark.
std::map<std::string, std::string> ReadTree(const std::string& root) {
    std::map<std::string, std::string> out;
    const fs::path base = fs::u8path(root);
    std::error_code ec;
    for (fs::recursive_directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        if (fs::is_directory(st))
            continue;
        const std::string rel = it->path().lexically_relative(base).generic_u8string();
        out[rel] = fs::is_regular_file(st) ? ReadFile(it->path().u8string()) : "<special>";
    }
    return out;
}

void WriteTree(const std::string& root, const std::map<std::string, std::string>& files) {
    MakeFolders(root);
    std::string made;
    for (const auto& file : files) {
        const std::string parent = file.first.substr(0, file.first.rfind('/') + 1);
        if (parent != made) {
            MakeFolders(root + "/" + parent);
            made = parent;
        }
        ASSERT_TRUE(WriteFile(root + "/" + file.first, file.second)) << file.first;
    }
}

std::map<std::string, std::string> Version(const char* tag) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < kFiles; ++i)
        files[Name(i)] = std::string(tag) + " " + std::to_string(i);
    files["keep.txt"] = "not in the package";
    return files;
}

TEST(Recovery, StartAfterAKilledInstallFindsTheFolderWhole) {
    SetUmask(022);
    // The install syncs every file it stages; in memory that costs nothing, so
    // 20 000 files take seconds, not minutes. (Under wine the sandbox's folder
    // is named by the Linux side's path.)
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec) || fs::is_directory("Z:/dev/shm", ec)) {
        SetEnv("TMPDIR", "/dev/shm");
        SetEnv("UPDATER_TEST_TMPDIR", "/dev/shm");
    }
    Sandbox s;
    const std::string exe = s.InstallUpdater();
    const std::string zip = s.Path("package.zip");
    std::vector<ZipEntry> entries;
    for (int i = 0; i < kFiles; ++i)
        entries.push_back(ZipEntry::File(Name(i), "new " + std::to_string(i)));
    ASSERT_TRUE(MakeZip(zip, entries));
    const auto oldVersion = Version("old");
    auto newVersion = Version("new");

    const struct {
        std::string pause;
        bool complete;  // killed once the install was complete
        const char* line;
    } cases[] = {
        {"staged:" + Name(kFiles / 2), false, "leftovers of an interrupted install removed in: "},
        {"moved:" + Name(0), false, "interrupted install undone, old version back in: "},
        {"moved:" + Name(kFiles / 2), false, "interrupted install undone, old version back in: "},
        {"moved:" + Name(kFiles - 1), false, "interrupted install undone, old version back in: "},
        {"committed", true, "interrupted install was complete, new version kept in: "},
    };
    for (size_t n = 0; n < sizeof cases / sizeof cases[0]; ++n) {
        const auto& c = cases[n];
        SCOPED_TRACE(c.pause);
        const std::string dir = s.Path("install" + std::to_string(n));
        WriteTree(dir, oldVersion);

        const std::string out = s.Path("helper" + std::to_string(n) + ".out");
        Child helper;
        ASSERT_TRUE(helper.Start({BinDir() + "/unzip_extract_helper", zip, dir, c.pause}, "", out));
        ASSERT_TRUE(
            WaitFor([&] { return ReadFile(out).find("paused") != std::string::npos; }, 60000))
            << ReadFile(out);
        helper.Kill();
        ASSERT_TRUE(helper.Wait(5000));

        // A start with nothing to update still puts the folder right first.
        RunResult r = RunProgram({exe, "-version_info=1,1", "-extractpath=" + dir}, 60000);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.output.find(c.line + dir), std::string::npos) << r.output;

        const std::map<std::string, std::string> tree = ReadTree(dir);
        EXPECT_TRUE(tree == (c.complete ? newVersion : oldVersion)) << tree.size() << " entries";
        fs::remove_all(fs::u8path(dir), ec);
    }
}

}  // namespace
