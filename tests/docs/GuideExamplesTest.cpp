// The guide's examples that need no window: the install and the Debian
// package hold what the guide says, the complete command line is read by the
// installed updater as written, and the language example is what the
// updater's configuration reader finds.
#include <gtest/gtest.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/docs/Guide.h"

using namespace testing_support;
using namespace guide_test;

namespace {

// No match and a failed search both give an empty list, so callers check the size before they take
// an element.
std::vector<std::string> Glob(const std::string& pattern) {
    std::vector<std::string> out;
    glob_t g{};
    if (glob(pattern.c_str(), 0, nullptr, &g) == 0) {
        for (size_t i = 0; i < g.gl_pathc; ++i)
            out.push_back(g.gl_pathv[i]);
    }
    globfree(&g);
    return out;
}

// The installed product tree of the guide: the install, the layout and the
// product configuration.
void LayOut(const Examples& ex) {
    // The order counts: the product tree is laid out from the finished install, and the
    // configuration then goes into its Updater folder. A failed ASSERT leaves this helper alone,
    // and the calling test goes on.
    ex.Run("install");
    ex.Run("layout");
    ASSERT_TRUE(ex.Write("product-config", ex.root + "/P/ver2/Updater/ProductConfig.xml"));
}

TEST(GuideExamples, TheInstallHoldsWhatTheGuideNames) {
    Sandbox box;
    Examples ex(box);
    LayOut(ex);
    for (const char* f :
         {"lib/updater/updater", "lib/updater/libdui.so", "lib/updater/libunzip.so",
          "lib/libupdater-client.so", "include/updater/client.h", "lib/pkgconfig/updater-client.pc",
          "bin/updater-pack", "bin/updater-sign", "share/doc/updater/INTEGRATION.md"})
        EXPECT_TRUE(FileExists(ex.prefix + "/" + f)) << f;
    RunResult version = ex.Run("version");
    // Position 0 means that the output begins with "updater ", not merely that it contains it.
    EXPECT_EQ(0u, version.output.find("updater ")) << version.output;
    EXPECT_TRUE(Glob(box.Path("data/rwmo/log/*")).empty()) << "--version writes no log";
    // Nothing of the installed folder points back into the build tree.
    RunResult r =
        RunProgram({"/usr/bin/readelf", "-d", ex.root + "/P/ver2/Updater/updater"}, 10000);
    // $ORIGIN makes the loader look for libraries in the executable's own folder, so the copied
    // updater finds the ones beside it wherever the product is placed.
    EXPECT_NE(std::string::npos, r.output.find("[$ORIGIN]")) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find(ex.build)) << r.output;
}

TEST(GuideExamples, TheCompleteCommandLineIsReadAsWritten) {
    Sandbox box;
    Examples ex(box);
    LayOut(ex);
    // Any recognizable text of 32 hex digits will do, as the test just looks for the same digits
    // in the log.
    const std::string md5 = "0123456789abcdef0123456789abcdef";
    // Without a display the updater reads its line, logs what it made of it,
    // finds no window system and ends.
    RunResult r = ex.Run("command-line", {{"MD5", md5}, {"PORT", "9"}, {"DISPLAY", ""}});
    EXPECT_EQ(0, r.exitCode);
    // The sandbox is new, so exactly one log can be there, and the checks below read what the
    // updater understood from it.
    std::vector<std::string> logs = Glob(box.Path("data/rwmo/log/example/Updater/*.log"));
    ASSERT_EQ(1u, logs.size()) << "one log file where the guide says";
    std::string log = ReadFile(logs[0]);
    EXPECT_NE(std::string::npos, log.find("|INFO : zipMd5: " + md5 + "\n")) << log;
    EXPECT_NE(std::string::npos,
              log.find("|INFO : clientExe Path: \"" + ex.root + "/P/ver2/ExampleLauncher.exe\"\n"))
        << log;
    EXPECT_NE(std::string::npos, log.find("|INFO : client UnZip Dic: \"" + ex.root + "/P/\"\n"))
        << log;
    // The value's line feed appears in the log as a backslash and an n, hence the doubled
    // backslash here, while the UTF-8 middle dot is kept as it is. A value split at the line feed
    // would not match.
    EXPECT_NE(std::string::npos, log.find("-ReleaseNotes=\"  \xc2\xb7 Faster start-up\\n"))
        << "one value across the line feed: " << log;
    EXPECT_NE(std::string::npos, log.find("|INFO : prompt_before_update: 1\n")) << log;
}

TEST(GuideExamples, TheLanguageExampleIsWhatTheUpdaterReads) {
    Sandbox box;
    Examples ex(box);
    // The probe reads the configuration of its own folder, so it has to sit where the updater
    // would, next to the ProductConfig.xml written below.
    std::string probe =
        box.InstallProgram("config-probe", "product/P/ver2/Updater", "config-probe");
    ASSERT_TRUE(ex.Write("product-config", ex.root + "/P/ver2/Updater/ProductConfig.xml"));
    // Reading 0 before the example runs shows that the 1 found afterwards comes from the example
    // and was not there already.
    EXPECT_NE(std::string::npos, RunProgram({probe}, 10000).output.find("language=0\n"));
    ex.Run("language");
    RunResult r = RunProgram({probe}, 10000);
    EXPECT_NE(std::string::npos, r.output.find("language=1\n")) << r.output;
}

TEST(GuideExamples, TheSigningExampleSignsWithTheKeyItPrints) {
    Sandbox box;
    Examples ex(box);
    ex.Run("install");
    // This is the name the renamed example uses, such as ExampleApp123-2.0.zip for pid 123. The
    // file must exist before the block runs, and its content is arbitrary because just the
    // signature over its bytes matters.
    std::string package = ex.serve + "/" + ex.prog.substr(0, ex.prog.size() - 4) + "-2.0.zip";
    MakeFolders(ex.serve);
    ASSERT_TRUE(WriteFile(package, "the package's bytes"));
    RunResult r = ex.Run("sign");
    std::vector<std::string> lines;
    // Splits the output at line feeds; text after the last one would not be counted as a line.
    for (size_t at = 0, end; (end = r.output.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(r.output.substr(at, end - at));
    ASSERT_EQ(3u, lines.size()) << r.output;
    // Base64 turns each started group of 3 bytes into 4 characters: the 32 bytes of a key need 11
    // groups, so 44 characters, and the 64 bytes of a signature need 22 groups, so 88.
    EXPECT_EQ(44u, lines[0].size()) << "an Ed25519 public key in base64";
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_EQ(88u, lines[2].size()) << "an Ed25519 signature in base64";
    struct stat st {};
    ASSERT_EQ(0, stat((ex.work + "/signing-key.pem").c_str(), &st));
    // The mask keeps the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(0600u, st.st_mode & 0777) << "the private key is its owner's alone";
    // The signature verifies with that key, by OpenSSL's own tool.
    WriteFile(box.Path("sig.b64"), lines[2] + "\n");
    ASSERT_EQ(0, RunProgram({"/usr/bin/openssl", "base64", "-d", "-in", box.Path("sig.b64"), "-out",
                             box.Path("sig.bin")},
                            10000)
                     .exitCode);
    // The public key is derived from the private key file the example left in the work folder,
    // which ties the signature to that file.
    ASSERT_EQ(0, RunProgram({"/usr/bin/openssl", "pkey", "-in", ex.work + "/signing-key.pem",
                             "-pubout", "-out", box.Path("pub.pem")},
                            10000)
                     .exitCode);
    // Ed25519 signs the message itself and not a digest made beforehand, so -rawin passes the
    // whole package to the check.
    RunResult verified =
        RunProgram({"/usr/bin/openssl", "pkeyutl", "-verify", "-pubin", "-inkey",
                    box.Path("pub.pem"), "-rawin", "-in", package, "-sigfile", box.Path("sig.bin")},
                   10000);
    EXPECT_NE(std::string::npos, verified.output.find("Signature Verified Successfully"))
        << verified.output;
}

TEST(GuideExamples, TheDebianPackageHoldsTheInstallUnderUsr) {
    Sandbox box;
    Examples ex(box);
    // The build folder is shared between runs and lies outside the sandbox. Packages left there
    // would break the count of one below or be tested in place of the new one.
    for (const std::string& old : Glob(ex.build + "/updater_*.deb"))
        unlink(old.c_str());
    ex.Run("deb");
    std::vector<std::string> debs = Glob(ex.build + "/updater_*_amd64.deb");
    ASSERT_EQ(1u, debs.size());
    RunResult contents = RunProgram({"/usr/bin/dpkg-deb", "--contents", debs[0]}, 30000);
    for (const char* f : {"./usr/lib/updater/updater", "./usr/lib/updater/libdui.so",
                          "./usr/lib/updater/libunzip.so", "./usr/lib/libupdater-client.so.1",
                          "./usr/include/updater/client.h", "./usr/lib/pkgconfig/updater-client.pc",
                          "./usr/bin/updater-pack", "./usr/bin/updater-sign",
                          "./usr/share/doc/updater/INTEGRATION.md"})
        EXPECT_NE(std::string::npos, contents.output.find(f)) << f << ":\n" << contents.output;
    // The dependencies are read from the package's control data, where a missing library would
    // otherwise show up only on a machine that lacks it.
    RunResult depends = RunProgram({"/usr/bin/dpkg-deb", "--field", debs[0], "Depends"}, 30000);
    EXPECT_NE(std::string::npos, depends.output.find("libcurl4")) << depends.output;
    EXPECT_NE(std::string::npos, depends.output.find("libgtk-3-0")) << depends.output;

    // Unpacked as apt would, its stripped programs run and the guide's client
    // builds against its library as the guide says.
    std::string unpacked = box.Path("deb-root");
    ASSERT_EQ(0, RunProgram({"/usr/bin/dpkg-deb", "-x", debs[0], unpacked}, 30000).exitCode);
    // The package can go once it is unpacked, as everything below works on the unpacked tree.
    unlink(debs[0].c_str());
    RunResult version = RunProgram({unpacked + "/usr/lib/updater/updater", "--version"}, 10000);
    EXPECT_EQ(0u, version.output.find("updater ")) << version.output;
    RunResult pack = RunProgram({unpacked + "/usr/bin/updater-pack", "--help"}, 10000);
    EXPECT_EQ(0, pack.exitCode) << pack.output;
    ASSERT_TRUE(ex.Write("client-c", ex.work + "/example-app.c"));
    std::string sanitize;
#if defined(__SANITIZE_ADDRESS__)
    // A library built with the sanitizers needs their runtime in the program that loads it, so the
    // client gets the same flags. In a plain build the string stays empty.
    sanitize = "-fsanitize=address,undefined";
#endif
    // This test runs neither the install nor the layout example, so the folder that receives the
    // built client has to be made here.
    MakeFolders(ex.root + "/P/ver2");
    // PREFIX points the block at the unpacked package instead of the sandbox's own prefix, which
    // is never filled in this test.
    RunResult built = ex.Run("build-client", {{"PREFIX", unpacked + "/usr"}, {"CFLAGS", sanitize}});
    EXPECT_TRUE(FileExists(ex.root + "/P/ver2/ExampleLauncher.exe")) << built.output;
}

}  // namespace
