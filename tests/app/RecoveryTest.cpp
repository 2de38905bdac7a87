// An install of a 20 000-file package killed with signal 9 at several points,
// then a start of the updater for that install folder: the start finds the
// folder wholly old or wholly new before it does anything else, and says so.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "tests/support/Process.h"
#include "tests/support/Sandbox.h"
#include "tests/support/zip/ZipMaker.h"

using namespace testing_support;

namespace {

constexpr int kFiles = 20000;

std::string Name(int i) {
    return "lib/d" + std::to_string(i / 500) + "/f" + std::to_string(i) + ".txt";
}

// Every regular file below root by relative path, with its content; folders
// only as the paths lead through them, and anything else under its own mark.
void ReadTree(const std::string& root, const std::string& rel,
              std::map<std::string, std::string>& out) {
    DIR* dir = opendir((root + "/" + rel).c_str());
    if (!dir)
        return;
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = rel.empty() ? name : rel + "/" + name;
        struct stat st;
        lstat((root + "/" + path).c_str(), &st);
        if (S_ISDIR(st.st_mode))
            ReadTree(root, path, out);
        else
            out[path] = S_ISREG(st.st_mode) ? ReadFile(root + "/" + path) : "<special>";
    }
    closedir(dir);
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
        int fd = open((root + "/" + file.first).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << file.first;
        ASSERT_EQ(write(fd, file.second.data(), file.second.size()),
                  static_cast<ssize_t>(file.second.size()));
        close(fd);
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
    umask(022);
    // The install syncs every file it stages; in memory that costs nothing, so
    // 20 000 files take seconds, not minutes.
    struct stat shm;
    if (stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && access("/dev/shm", W_OK) == 0)
        setenv("TMPDIR", "/dev/shm", 1);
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
        ASSERT_TRUE(WaitFor(
            [&] {
                std::string text = ReadFile(out);
                return text.size() >= 7 && text.compare(text.size() - 7, 7, "paused\n") == 0;
            },
            60000));
        helper.Kill();
        ASSERT_TRUE(helper.Wait(5000));

        // A start with nothing to update still puts the folder right first.
        RunResult r = RunProgram({exe, "-version_info=1,1", "-extractpath=" + dir}, 60000);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.output.find(c.line + dir), std::string::npos) << r.output;

        std::map<std::string, std::string> tree;
        ReadTree(dir, "", tree);
        EXPECT_TRUE(tree == (c.complete ? newVersion : oldVersion)) << tree.size() << " entries";
        std::filesystem::remove_all(dir);
    }
}

}  // namespace
