// ExtractZipToDir on real archives and folders: a good package, hostile ones,
// things in the folder that are in the way, and failures in every phase, each
// of which must leave the old version exactly as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "platform/FileIo.h"
#include "platform/Text.h"
#include "tests/support/Process.h"
#include "tests/support/Sandbox.h"
#include "tests/unzip/ExtractFixture.h"
#include "tests/support/zip/ZipMaker.h"
#include "unzip/ExtractZip.h"
#include "unzip/ExtractZipHook.h"

using namespace testing_support;

namespace {

class ExtractZip : public ::testing::Test {
  protected:
    void SetUp() override { SetUmask(022); }
    void TearDown() override { ExtractZipSetStepHook(nullptr, nullptr); }

    Sandbox sandbox;
    std::string zip = sandbox.Path("update.zip");
    std::string dir = sandbox.Path("install");
};

TEST_F(ExtractZip, InstallsTreeInPlaceOfSameNamesAndKeepsTheRest) {
    WriteOldVersion(dir);
    ASSERT_TRUE(MakeZip(zip, NewVersion()));
    ASSERT_EQ(EXTRACT_ZIP_OK, Extract(zip, dir));
    EXPECT_EQ(NewSnapshot(), Snapshot(dir));  // also: no staging left behind

    // The same package again over the new version changes nothing.
    ASSERT_EQ(EXTRACT_ZIP_OK, Extract(zip, dir));
    EXPECT_EQ(NewSnapshot(), Snapshot(dir));
}

// Entries are copied through a buffer of at most 256 KiB, sized to the entry
// below that: every size around the edge arrives whole, stored or deflated.
TEST_F(ExtractZip, EntriesOfEverySizeAroundTheCopyBufferArriveWhole) {
    const size_t kBuffer = 256 * 1024;
    const size_t sizes[] = {0, 1, kBuffer - 1, kBuffer, kBuffer + 1, 2 * kBuffer + 7};
    std::vector<ZipEntry> entries;
    std::map<std::string, std::string> want;
    for (size_t size : sizes) {
        for (bool store : {false, true}) {
            std::string data(size, '\0');
            for (size_t i = 0; i < size; ++i)
                data[i] = static_cast<char>((i * 2654435761u) >> 13);
            ZipEntry e =
                ZipEntry::File(std::to_string(size) + (store ? ".stored" : ".deflated"), data);
            e.store = store;
            want[e.name] = FileState(0644, data);
            entries.push_back(std::move(e));
        }
    }
    ASSERT_TRUE(MakeZip(zip, entries));
    ASSERT_EQ(EXTRACT_ZIP_OK, Extract(zip, dir));
    EXPECT_TRUE(Snapshot(dir) == want);
}

TEST_F(ExtractZip, ReadsNamesOfBothCodeSetsAndSeparatorsIntoNewFolder) {
    std::vector<ZipEntry> entries = {
        ZipEntry::File("\xb8\xfc\xd0\xc2/\xcb\xb5\xc3\xf7.txt", "gbk"),  // 更新/说明.txt in GBK
        ZipEntry::File("\xe4\xb8\xad\xe6\x96\x87.txt", "utf8"),          // 中文.txt, flagged
        ZipEntry::File("win\\style\\path.txt", "backslashes"),
    };
    entries[0].encoding = ZipEntry::Name::Raw;
    entries[1].encoding = ZipEntry::Name::Utf8;
    ASSERT_TRUE(MakeZip(zip, entries));
    std::string deep = sandbox.Path("not/yet/there");
    ASSERT_EQ(EXTRACT_ZIP_OK, Extract(zip, deep));
    std::map<std::string, std::string> expected = {
        {"\xe6\x9b\xb4\xe6\x96\xb0", "D"},
        {"\xe6\x9b\xb4\xe6\x96\xb0/\xe8\xaf\xb4\xe6\x98\x8e.txt", FileState(0644, "gbk")},
        {"\xe4\xb8\xad\xe6\x96\x87.txt", FileState(0644, "utf8")},
        {"win", "D"},
        {"win/style", "D"},
        {"win/style/path.txt", FileState(0644, "backslashes")},
    };
    EXPECT_EQ(expected, Snapshot(deep));
}

struct HostileCase {
    const char* what;
    std::vector<ZipEntry> entries;  // after two good ones that replace old files
    int expected;
    std::function<bool(const std::string& zip)> patch = {};
};

// Every hostile archive starts with good entries that replace old files, so that
// an extraction that wrote anything before refusing would show.
TEST_F(ExtractZip, RefusesHostileArchivesWhole) {
    WriteOldVersion(dir);
    const auto before = Snapshot(dir);
    const std::string outside = sandbox.Path("escape.txt");
    ZipEntry symlink = ZipEntry::File("link", "../../etc", 0120777);
    ZipEntry fifo = ZipEntry::File("pipe", "", 010644);
    ZipEntry undecodable = ZipEntry::File("\x81\x20.txt", "x");
    undecodable.encoding = ZipEntry::Name::Raw;
    ZipEntry encrypted = ZipEntry::File("secret.txt", "x");
    encrypted.encrypt = true;
    ZipEntry storedLast = ZipEntry::File("sub/lib.dat", std::string(4096, 'L'));
    storedLast.store = true;
    ZipEntry bomb = ZipEntry::File("bomb.bin", std::string(1 << 20, '\0'));
    ZipEntry shortStored = ZipEntry::File("short.bin", std::string(100, 's'));
    shortStored.store = true;

    const std::vector<HostileCase> cases = {
        {"parent component", {ZipEntry::File("../escape.txt", "x")}, EXTRACT_ZIP_UNSAFE_NAME},
        {"parent deeper down",
         {ZipEntry::File("sub/../../escape.txt", "x")},
         EXTRACT_ZIP_UNSAFE_NAME},
        {"backslash parent", {ZipEntry::File("..\\escape.txt", "x")}, EXTRACT_ZIP_UNSAFE_NAME},
        {"absolute path", {ZipEntry::File(outside, "x")}, EXTRACT_ZIP_UNSAFE_NAME},
        {"drive letter", {ZipEntry::File("C:/escape.txt", "x")}, EXTRACT_ZIP_UNSAFE_NAME},
        {"staging name", {ZipEntry::File(".unzip-staging/journal", "x")}, EXTRACT_ZIP_UNSAFE_NAME},
        {"undecodable name", {undecodable}, EXTRACT_ZIP_BAD_NAME},
        {"symbolic link", {symlink}, EXTRACT_ZIP_LINK_ENTRY},
        {"fifo", {fifo}, EXTRACT_ZIP_LINK_ENTRY},
        {"same target twice",
         {ZipEntry::File("x/a.txt", "1"), ZipEntry::File("x\\a.txt", "2")},
         EXTRACT_ZIP_DUPLICATE_NAME},
        {"file where a folder goes",
         {ZipEntry::File("x", "1"), ZipEntry::File("x/y", "2")},
         EXTRACT_ZIP_DUPLICATE_NAME},
        {"encrypted entry", {encrypted}, EXTRACT_ZIP_UNSUPPORTED_ENTRY},
        {"CRC mismatch",
         {storedLast},
         EXTRACT_ZIP_CORRUPT_ENTRY,
         [](const std::string& z) { return FlipDataByte(z, "sub/lib.dat", 4000); }},
        {"larger than declared",
         {bomb},
         EXTRACT_ZIP_CORRUPT_ENTRY,
         [](const std::string& z) { return PatchDeclaredSize(z, "bomb.bin", 1000); }},
        {"smaller than declared",
         {shortStored},
         EXTRACT_ZIP_CORRUPT_ENTRY,
         [](const std::string& z) { return PatchDeclaredSize(z, "short.bin", 200); }},
        {"truncated archive",
         {ZipEntry::File("more.txt", std::string(5000, 'm'))},
         EXTRACT_ZIP_OPEN_FAILED,
         [](const std::string& z) {
             std::string d = ReadFile(z);
             return WriteFile(z, d.substr(0, d.size() / 2));
         }},
        {"not an archive",
         {},
         EXTRACT_ZIP_OPEN_FAILED,
         [](const std::string& z) { return WriteFile(z, "PK\x03\x04 but nothing more"); }},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ZipEntry> entries = {ZipEntry::File("readme.txt", "hostile readme"),
                                         ZipEntry::File("app.bin", "hostile app")};
        entries.insert(entries.end(), c.entries.begin(), c.entries.end());
        ASSERT_TRUE(MakeZip(zip, entries));
        if (c.patch) {
            ASSERT_TRUE(c.patch(zip));
        }
        EXPECT_EQ(c.expected, Extract(zip, dir));
        EXPECT_EQ(before, Snapshot(dir));
        EXPECT_FALSE(FileExists(outside));
    }
}

TEST_F(ExtractZip, RefusesWhatIsInTheWayInTheFolder) {
    WriteOldVersion(dir);
    const std::string outside = sandbox.Path("outside");
    ASSERT_TRUE(MakeFolders(outside));
    // Under wine no link can be made: that case is left out there.
    const bool linked = MakeSymlink(outside, dir + "/linked");
    const auto before = Snapshot(dir);
    const struct {
        const char* what;
        const char* name;
    } cases[] = {
        {"link to a folder outside", "linked/x.txt"},
        {"folder where a file goes", "sub"},
        {"file where a folder goes", "app.bin/inner.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!linked && std::string(c.name) == "linked/x.txt")
            continue;
        ASSERT_TRUE(MakeZip(zip, {ZipEntry::File("readme.txt", "r"), ZipEntry::File(c.name, "x")}));
        EXPECT_EQ(EXTRACT_ZIP_TARGET_CONFLICT, Extract(zip, dir));
        EXPECT_EQ(before, Snapshot(dir));
        EXPECT_TRUE(Snapshot(outside).empty());
    }
}

TEST_F(ExtractZip, ReplacesALinkRatherThanWritingThroughIt) {
    const std::string outsideFile = sandbox.Path("outside.txt");
    ASSERT_TRUE(WriteFile(outsideFile, "not ours"));
    ASSERT_TRUE(MakeFolders(dir));
    if (!MakeSymlink(outsideFile, dir + "/config.txt"))
        GTEST_SKIP() << "no symbolic link can be made here (wine's are not the system's)";
    ASSERT_TRUE(MakeZip(zip, {ZipEntry::File("config.txt", "packaged")}));
    ASSERT_EQ(EXTRACT_ZIP_OK, Extract(zip, dir));
    EXPECT_EQ("not ours", ReadFile(outsideFile));
    EXPECT_EQ((std::map<std::string, std::string>{{"config.txt", FileState(0644, "packaged")}}),
              Snapshot(dir));
}

// Packages as common tools make them: Python's zipfile.writestr gives every
// entry mode 0600, and one made on Windows carries MS-DOS attributes only. A
// program they replace must still run; set-id bits never come along.
TEST_F(ExtractZip, KeepsTheExecuteBitsOfWhatItReplaces) {
    if (!FilesHaveModes())
        GTEST_SKIP() << "files carry no execute bits on this system";
    const struct {
        const char* name;
        unsigned existing;  // 0: no file there yet
        int system;         // the entry's maker: 0 MS-DOS/Windows, 3 Unix
        unsigned mode;      // the Unix mode the entry carries
        const char* expected;
    } cases[] = {
        {"client.exe", 0755, 0, 0, "F755:new"},        {"client.exe", 0755, 3, 0100600, "F755:new"},
        {"client.exe", 0750, 3, 0100644, "F754:new"},  {"client.exe", 04755, 0, 0, "F755:new"},
        {"client.exe", 04755, 3, 0104755, "F755:new"}, {"notes.txt", 0640, 0, 0, "F640:new"},
        {"notes.txt", 0644, 3, 0100755, "F755:new"},   {"fresh.txt", 0, 0, 0, "F644:new"},
        {"fresh.bin", 0, 3, 0100600, "F644:new"},      {"fresh.bin", 0, 3, 0106755, "F755:new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " over " + std::to_string(c.existing) + " from " +
                     std::to_string(c.system) + " mode " + std::to_string(c.mode));
        std::filesystem::remove_all(dir);
        ASSERT_TRUE(MakeFolders(dir));
        if (c.existing) {
            ASSERT_TRUE(WriteFile(dir + "/" + c.name, "old"));
            std::error_code ec;
            std::filesystem::permissions(dir + "/" + c.name,
                                         static_cast<std::filesystem::perms>(c.existing), ec);
            ASSERT_FALSE(ec) << ec.message();
        }
        const char* script =
            "import sys, zipfile\n"
            "info = zipfile.ZipInfo(sys.argv[2])\n"
            "info.create_system = int(sys.argv[3])\n"
            "info.external_attr = (int(sys.argv[4]) << 16) | (0x20 if sys.argv[3] == '0' else 0)\n"
            "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
            "    z.writestr(info, 'new')\n";
        RunResult made = RunProgram({"/usr/bin/python3", "-c", script, zip, c.name,
                                     std::to_string(c.system), std::to_string(c.mode)},
                                    10000);
        ASSERT_EQ(0, made.exitCode) << made.output;
        ASSERT_EQ(EXTRACT_ZIP_OK, Extract(zip, dir));
        EXPECT_EQ((std::map<std::string, std::string>{{c.name, c.expected}}), Snapshot(dir));
    }
}

TEST_F(ExtractZip, RefusesBadArguments) {
    ASSERT_TRUE(MakeZip(zip, NewVersion()));
    EXPECT_EQ(EXTRACT_ZIP_BAD_ARGUMENTS, ExtractZipToDir(nullptr, L"/tmp", 0));
    EXPECT_EQ(EXTRACT_ZIP_BAD_ARGUMENTS, ExtractZipToDir(L"/x.zip", nullptr, 0));
    EXPECT_EQ(EXTRACT_ZIP_BAD_ARGUMENTS, ExtractZipToDir(L"", L"/tmp", 0));
    std::wstring wzip(zip.begin(), zip.end());
    std::wstring wdir(dir.begin(), dir.end());
    EXPECT_EQ(EXTRACT_ZIP_BAD_ARGUMENTS, ExtractZipToDir(wzip.c_str(), wdir.c_str(), 1));
    EXPECT_FALSE(FileExists(dir));
    ASSERT_TRUE(WriteFile(sandbox.Path("file"), "in the way"));
    EXPECT_EQ(EXTRACT_ZIP_FOLDER_FAILED, Extract(zip, sandbox.Path("file")));
    EXPECT_EQ(EXTRACT_ZIP_FOLDER_FAILED, Extract(zip, sandbox.Path("file/below")));
    EXPECT_EQ(EXTRACT_ZIP_BAD_ARGUMENTS, ExtractZipRecoverDir(nullptr));
    EXPECT_EQ(EXTRACT_ZIP_OK, ExtractZipRecoverDir(wdir.c_str()));  // no folder: nothing to do
    EXPECT_FALSE(FileExists(dir));
    EXPECT_EQ(EXTRACT_ZIP_OPEN_FAILED, Extract(sandbox.Path("missing.zip"), dir));
    // A FIFO in the package's place is not waited on (where there are FIFOs).
    if (MakeFifo(sandbox.Path("fifo.zip"))) {
        EXPECT_EQ(EXTRACT_ZIP_OPEN_FAILED, Extract(sandbox.Path("fifo.zip"), dir));
    }
    EXPECT_STREQ("unknown result", ExtractZipResultText(999));
    std::set<std::string> texts;
    for (int code = EXTRACT_ZIP_OK; code <= EXTRACT_ZIP_PACKAGE_CHANGED; ++code)
        texts.insert(ExtractZipResultText(code));
    EXPECT_EQ(static_cast<size_t>(EXTRACT_ZIP_PACKAGE_CHANGED + 1), texts.size());
}

ExtractZipFileId IdOf(const std::string& path) {
    platform::FileIdentity id;
    EXPECT_TRUE(platform::IdentityOf(path, id)) << path;
    return {id.device, id.inode, id.size, id.modifiedNs, id.changedNs};
}

int ExtractChecked(const std::string& zip, const std::string& dir, const ExtractZipFileId& id) {
    std::wstring wzip, wdir;
    (void)platform::ToWide(zip, platform::Codeset::Native, wzip);
    (void)platform::ToWide(dir, platform::Codeset::Native, wdir);
    return ExtractZipToDirChecked(wzip.c_str(), wdir.c_str(), 0, &id);
}

// The package installed is the very file that was checked: another file put
// at its name, or the checked one written to since, installs nothing.
TEST_F(ExtractZip, OnlyTheCheckedFileIsInstalled) {
    WriteOldVersion(dir);
    const auto before = Snapshot(dir);
    ASSERT_TRUE(MakeZip(zip, NewVersion()));
    const std::string other = sandbox.Path("other.zip");
    ASSERT_TRUE(MakeZip(other, NewVersion()));
    const ExtractZipFileId checked = IdOf(zip);

    ASSERT_TRUE(platform::RenameFile(other, zip));
    EXPECT_EQ(EXTRACT_ZIP_PACKAGE_CHANGED, ExtractChecked(zip, dir, checked));
    EXPECT_EQ(before, Snapshot(dir));

    const ExtractZipFileId replaced = IdOf(zip);
    // Past the file system's clock step, the same bytes written again.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(WriteFile(zip, ReadFile(zip)));
    EXPECT_EQ(EXTRACT_ZIP_PACKAGE_CHANGED, ExtractChecked(zip, dir, replaced));
    EXPECT_EQ(before, Snapshot(dir));

    EXPECT_EQ(EXTRACT_ZIP_OK, ExtractChecked(zip, dir, IdOf(zip)));
    EXPECT_EQ(NewSnapshot(), Snapshot(dir));
}

// Makes the named steps fail.
struct FailSteps {
    std::set<std::string> steps;
    std::vector<std::string> seen;
};

int FailHook(const char* step, void* context) {
    auto* f = static_cast<FailSteps*>(context);
    f->seen.push_back(step);
    return f->steps.count(step) ? 1 : 0;
}

TEST_F(ExtractZip, FailureInAnyPhaseLeavesTheOldVersion) {
    WriteOldVersion(dir);
    const auto before = Snapshot(dir);
    ASSERT_TRUE(MakeZip(zip, NewVersion()));
    const struct {
        const char* step;
        int expected;
    } cases[] = {
        {"staged:sub/lib.dat", EXTRACT_ZIP_WRITE_FAILED},
        {"journal", EXTRACT_ZIP_MOVE_FAILED},
        {"moved:app.bin", EXTRACT_ZIP_MOVE_FAILED},
        {"moved:sub/lib.dat", EXTRACT_ZIP_MOVE_FAILED},
        {"moved:sub/deep/added.txt", EXTRACT_ZIP_MOVE_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        FailSteps fail{{c.step}, {}};
        ExtractZipSetStepHook(FailHook, &fail);
        EXPECT_EQ(c.expected, Extract(zip, dir));
        EXPECT_EQ(before, Snapshot(dir));  // new folders gone too
        ExtractZipSetStepHook(nullptr, nullptr);
    }
    ASSERT_EQ(EXTRACT_ZIP_OK, Extract(zip, dir));
    EXPECT_EQ(NewSnapshot(), Snapshot(dir));
}

TEST_F(ExtractZip, RollbackCutShortIsFinishedByTheNextCall) {
    WriteOldVersion(dir);
    const auto before = Snapshot(dir);
    ASSERT_TRUE(MakeZip(zip, NewVersion()));
    FailSteps fail{{"moved:sub/deep/added.txt", "restored:readme.txt"}, {}};
    ExtractZipSetStepHook(FailHook, &fail);
    EXPECT_EQ(EXTRACT_ZIP_ROLLBACK_FAILED, Extract(zip, dir));
    ExtractZipSetStepHook(nullptr, nullptr);
    EXPECT_TRUE(FileExists(dir + "/.unzip-staging/journal"));

    // Even a call that fails for its own reason first makes the folder whole.
    EXPECT_EQ(EXTRACT_ZIP_OPEN_FAILED, Extract(sandbox.Path("missing.zip"), dir));
    // A FIFO in the package's place is not waited on (where there are FIFOs).
    if (MakeFifo(sandbox.Path("fifo.zip"))) {
        EXPECT_EQ(EXTRACT_ZIP_OPEN_FAILED, Extract(sandbox.Path("fifo.zip"), dir));
    }
    EXPECT_EQ(before, Snapshot(dir));
}

// A journal it did not write (garbage, or no file at all) tells nothing to
// undo: its staging is kept, untouched, under a dated name beside it, and the
// install goes ahead as if there were none, now and every time after.
TEST_F(ExtractZip, AJournalItDidNotWriteIsSetAsideAndTheInstallGoesOn) {
    for (const char* kind : {"garbage", "fifo"}) {
        SCOPED_TRACE(kind);
        std::filesystem::remove_all(dir);
        WriteOldVersion(dir);
        const std::string journal = dir + "/.unzip-staging/journal";
        if (std::string(kind) == "fifo") {
            ASSERT_TRUE(MakeFolders(dir + "/.unzip-staging"));
            if (!MakeFifo(journal))
                continue;  // no FIFOs on this system
        } else {
            ASSERT_TRUE(WriteFile(journal, "something else"));
        }
        ASSERT_TRUE(WriteFile(dir + "/.unzip-staging/new/readme.txt", "staged"));
        ASSERT_TRUE(MakeZip(zip, NewVersion()));
        EXPECT_EQ(EXTRACT_ZIP_OK, Extract(zip, dir));
        const std::string aside = ExtractZipSetAsideText();
        EXPECT_EQ(0u, aside.rfind(dir + "/.unzip-staging-damaged-", 0)) << aside;
        EXPECT_EQ("staged", ReadFile(aside + "/new/readme.txt"));
        EXPECT_FALSE(FileExists(dir + "/.unzip-staging"));
        // A second one, in the same second, goes beside the first.
        ASSERT_TRUE(WriteFile(journal, "again"));
        int found = -1;
        EXPECT_EQ(EXTRACT_ZIP_OK,
                  ExtractZipRecoverDirReport(std::wstring(dir.begin(), dir.end()).c_str(), &found));
        EXPECT_EQ(EXTRACT_ZIP_SET_ASIDE, found);
        const std::string second = ExtractZipSetAsideText();
        EXPECT_NE(aside, second);
        EXPECT_TRUE(FileExists(aside + "/new/readme.txt"));
        // Apart from the two set aside, the folder is the new version.
        std::filesystem::remove_all(aside);
        std::filesystem::remove_all(second);
        EXPECT_EQ(NewSnapshot(), Snapshot(dir));
    }
}

}  // namespace
