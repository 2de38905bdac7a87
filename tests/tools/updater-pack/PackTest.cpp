// updater-pack run as a program on real folders: what it writes installs as
// the version it was made from, its command line and JSON say the same as the
// package, and the folders it cannot package safely leave nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "download/MD5.h"
#include "job/cfg/CmdLineParser.h"
#include "platform/Text.h"
#include "tests/support/Process.h"
#include "tests/support/Sandbox.h"
#include "unzip/ExtractZip.h"
#include "util/TextConv.h"

using namespace testing_support;

namespace {

std::string Pack() {
    return BinDir() + "/updater-pack";
}

// Returns the rest of the line that starts with name and a space, or an empty string. A match is
// normally found at the line break before it; on the first line there is none, so at becomes -1
// and wraps. For "md5" it then ends up at -1 + 5 = 4, just behind "md5 ".
std::string Field(const std::string& output, const std::string& name) {
    size_t at = output.find("\n" + name + " ");
    if (at == std::string::npos && output.compare(0, name.size() + 1, name + " ") == 0)
        at = static_cast<size_t>(-1);
    else if (at == std::string::npos)
        return std::string();
    at += name.size() + 2;
    // If the last line has no line break, the length becomes huge and substr stops at the end of
    // the text.
    return output.substr(at, output.find('\n', at) - at);
}

mode_t Mode(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a link that was installed as a link would show. A missing
    // path gives 0, which is no file type.
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// The test framework builds a new fixture for each test, so every test starts with its own empty
// box; the locale is set once before the first of them.
class PackTool : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { platform::InitProcessLocale(); }
    Sandbox box;
};

// Packs a folder, installs the archive over an older version with the product's own extraction,
// and compares the results. It then checks that the printed fields, the .cmdline file and the
// .json file agree with that archive.
TEST_F(PackTool, ThePackageInstallsAsTheFolderItWasMadeFrom) {
    MakeFolders(box.Path("new/bin"));
    WriteFile(box.Path("new/bin/client"), "#!/bin/sh\necho 2.0\n", 0755);
    WriteFile(box.Path("new/version.txt"), "2.0\n");
    WriteFile(box.Path("new/caf\xc3\xa9 notes.txt"), "non-ASCII name\n");
    // The target is relative to the link's own folder, so it resolves to new/bin/client, inside
    // the source.
    ASSERT_EQ(0, symlink("bin/client", box.Path("new/current").c_str()));
    // The notes hold non-ASCII bytes, line breaks, a percent sign and something shaped like an md5
    // switch. All of it must survive as one value without displacing the real md5.
    WriteFile(box.Path("notes.txt"), "  \xc2\xb7 faster\n  \xc2\xb7 50% smaller -md5=x\n");
    RunResult r =
        RunProgram({Pack(), "--source", box.Path("new"), "--output", box.Path("out/app-2.0.zip"),
                    "--prefix", "ver2", "--url", "http://127.0.0.1:8080/dl", "--from", "1.0",
                    "--to", "2.0", "--notes", box.Path("notes.txt"), "--param=--updated x"},
                   20000);
    ASSERT_FALSE(r.finished && r.exitCode == 0) << "the output folder must exist first";
    MakeFolders(box.Path("out"));
    // The arguments are the same as before, so the output folder is the one thing that changed.
    r = RunProgram({Pack(), "--source", box.Path("new"), "--output", box.Path("out/app-2.0.zip"),
                    "--prefix", "ver2", "--url", "http://127.0.0.1:8080/dl", "--from", "1.0",
                    "--to", "2.0", "--notes", box.Path("notes.txt"), "--param=--updated x"},
                   20000);
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(0, r.exitCode) << r.output;

    std::string zip = box.Path("out/app-2.0.zip");
    MD5_CTX md5;
    std::string digest;
    // The digest is computed from the file itself and serves as the reference for the printed,
    // command-line and JSON values below.
    ASSERT_TRUE(md5.GetFileMD5(digest, zip));
    EXPECT_EQ(digest, Field(r.output, "md5")) << r.output;
    struct stat st {};
    ASSERT_EQ(0, stat(zip.c_str(), &st));
    EXPECT_EQ(std::to_string(st.st_size), Field(r.output, "size"));

    // Installed over an older version whose client may run.
    MakeFolders(box.Path("P/ver2/bin"));
    WriteFile(box.Path("P/ver2/bin/client"), "old", 0755);
    // Not part of the package: the install must overwrite what it brings and leave other files
    // alone.
    WriteFile(box.Path("P/ver2/user-data.txt"), "kept");
    std::wstring wzip, wdir;
    (void)platform::ToWide(zip, platform::Codeset::Utf8, wzip);
    (void)platform::ToWide(box.Path("P/"), platform::Codeset::Utf8, wdir);
    // The target is P/ and not P/ver2, because --prefix puts ver2 into the entry names.
    ASSERT_EQ(EXTRACT_ZIP_OK, ExtractZipToDir(wzip.c_str(), wdir.c_str(), 0));
    EXPECT_EQ("#!/bin/sh\necho 2.0\n", ReadFile(box.Path("P/ver2/bin/client")));
    // The mask drops the file type bits and keeps the permissions.
    EXPECT_EQ(0755u, Mode(box.Path("P/ver2/bin/client")) & 07777);
    EXPECT_EQ("2.0\n", ReadFile(box.Path("P/ver2/version.txt")));
    EXPECT_EQ("non-ASCII name\n", ReadFile(box.Path("P/ver2/caf\xc3\xa9 notes.txt")));
    EXPECT_TRUE(S_ISREG(Mode(box.Path("P/ver2/current")))) << "a link is stored as its file";
    EXPECT_EQ("#!/bin/sh\necho 2.0\n", ReadFile(box.Path("P/ver2/current")));
    EXPECT_EQ("kept", ReadFile(box.Path("P/ver2/user-data.txt")));

    // The command line says the same as the package, and the JSON holds it too.
    std::string line = ReadFile(zip + ".cmdline");
    CCmdLineParser parser(NarrowToWide(line).c_str());
    auto value = [&](const wchar_t* key) { return WideToNarrow(parser.Lookup(key)); };
    // The address is the --url value, a slash and the archive's file name.
    EXPECT_EQ("http://127.0.0.1:8080/dl/app-2.0.zip", value(L"url"));
    EXPECT_EQ(digest, value(L"md5"));
    // The --from and --to values joined by a comma, which is why a version may not contain one
    // itself.
    EXPECT_EQ("1.0,2.0", value(L"version_info"));
    EXPECT_EQ("1", value(L"forcedupdate"));
    EXPECT_EQ("--updated x", value(L"pagecallparam"));
    EXPECT_EQ(ReadFile(box.Path("notes.txt")), value(L"ReleaseNotes"));
    // A separate JSON reader prints md5, size and address, then two comparisons: the arguments
    // joined by spaces against command_line, and command_line against the text of the .cmdline
    // file.
    RunResult json = RunProgram(
        {"/usr/bin/python3", "-c",
         "import json,sys; d=json.load(open(sys.argv[1])); "
         "print(d['md5'], d['size'], d['url'], ' '.join(d['arguments']) == d['command_line'], "
         "d['command_line'] == open(sys.argv[2]).read())",
         zip + ".json", zip + ".cmdline"},
        10000);
    EXPECT_EQ(digest + " " + std::to_string(st.st_size) +
                  " http://127.0.0.1:8080/dl/app-2.0.zip True True\n",
              json.output);
}

// Links are packaged as what they lead to, so one that leaves the folder would carry foreign files
// along, and one that leads back up would never end. Each case adds a single offending entry to an
// otherwise good folder.
TEST_F(PackTool, FoldersThatCannotBePackagedSafelyAreRefusedWithNothingWritten) {
    struct Case {
        const char* what;
        // Receives the case's folder, in which sub and ok.txt already exist.
        std::function<void(const std::string&)> make;
        const char* says;
    };
    const Case cases[] = {
        {"absolute link outside",
         [](const std::string& d) { symlink("/etc/passwd", (d + "/passwd").c_str()); },
         "leads outside the folder"},
        {"relative link outside",
         [](const std::string& d) { symlink("../../secret", (d + "/sub/s").c_str()); },
         "leads outside the folder"},
        {"link to nothing", [](const std::string& d) { symlink("missing", (d + "/gone").c_str()); },
         "leads nowhere"},
        {"link loop", [](const std::string& d) { symlink("..", (d + "/sub/up").c_str()); }, "loop"},
        {"FIFO", [](const std::string& d) { mkfifo((d + "/pipe").c_str(), 0644); },
         "neither a plain file nor a folder"},
        {"name not UTF-8", [](const std::string& d) { WriteFile(d + "/bad\xff.txt", "x"); },
         "not UTF-8"},
    };
    // Gives the relative link a real target: from src-1/sub, ../../secret is this file. The
    // refusal is thus about leaving the folder, not about a link that leads nowhere.
    WriteFile(box.Path("secret"), "secret");
    for (const Case& c : cases) {
        // The position in the table numbers the folders src-0, src-1 and so on; c must stay a
        // reference for the subtraction to work.
        std::string dir = box.Path(std::string("src-") + std::to_string(&c - cases));
        MakeFolders(dir + "/sub");
        WriteFile(dir + "/ok.txt", "fine");
        c.make(dir);
        // Beside the source folder, so that the output's place is not a second reason to refuse.
        std::string out = dir + ".zip";
        RunResult r = RunProgram({Pack(), "--source", dir, "--output", out}, 10000);
        EXPECT_EQ(2, r.exitCode) << c.what << ": " << r.output;
        EXPECT_NE(std::string::npos, r.output.find(c.says)) << c.what << ": " << r.output;
        EXPECT_FALSE(FileExists(out)) << c.what;
    }
    // Its own output inside the folder would package itself.
    RunResult self = RunProgram(
        {Pack(), "--source", box.Path("src-0/sub"), "--output", box.Path("src-0/sub/p.zip")},
        10000);
    // The first case put its link into src-0 itself, so src-0/sub holds no offending entry that
    // could explain the 2.
    EXPECT_EQ(2, self.exitCode) << self.output;
}

// An empty file is merely worth a warning and the package is still made, whereas a value that the
// command line cannot carry stops the run with no archive written.
TEST_F(PackTool, EmptyFilesAndUncarriableValuesAreToldBeforeAnythingIsWritten) {
    MakeFolders(box.Path("v"));
    WriteFile(box.Path("v/config.ini"), "");
    RunResult warned =
        RunProgram({Pack(), "--source", box.Path("v"), "--output", box.Path("v.zip")}, 10000);
    // A warning leaves the exit code at 0.
    EXPECT_EQ(0, warned.exitCode) << warned.output;
    EXPECT_NE(std::string::npos,
              warned.output.find("warning: config.ini is empty: the install replaces"))
        << warned.output;

    RunResult refused =
        RunProgram({Pack(), "--source", box.Path("v"), "--output", box.Path("w.zip"), "--url",
                    "http://h/", "--from", "1,0", "--to", "2"},
                   10000);
    // The same folder was packaged above, so the refusal comes from the values: "1,0" and "2"
    // would join to "1,0,2", where the border between the versions is lost.
    EXPECT_EQ(2, refused.exitCode);
    EXPECT_NE(std::string::npos, refused.output.find("version_info")) << refused.output;
    EXPECT_FALSE(FileExists(box.Path("w.zip")));
    // A missing --output and an unknown option end with the same code 2 as a refused folder.
    EXPECT_EQ(2, RunProgram({Pack(), "--source", box.Path("v")}, 10000).exitCode);
    EXPECT_EQ(2, RunProgram({Pack(), "--bogus", "x"}, 10000).exitCode);
}

}  // namespace
