// The Windows release (build-win32/updater-win32.zip): the install folder a
// vendor ships, whose modules import nothing a Windows machine lacks, whose
// updater carries its icon and skin, and which runs where it is unpacked.
// Skipped when the Windows tree has not been built.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/Sandbox.h"

using namespace testing_support;

namespace {

std::string WindowsTree() {
    return SourceDir() + "/build-win32";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The DLLs a module imports, as objdump lists them.
std::set<std::string> Imports(const std::string& dump) {
    std::set<std::string> dlls;
    const std::string key = "DLL Name: ";
    for (const std::string& line : Lines(dump)) {
        size_t at = line.find(key);
        if (at != std::string::npos)
            dlls.insert(line.substr(at + key.size()));
    }
    return dlls;
}

class ReleaseZip : public testing::Test {
  protected:
    void SetUp() override {
        zip = WindowsTree() + "/updater-win32.zip";
        if (access(zip.c_str(), R_OK) != 0)
            GTEST_SKIP() << "no Windows release at " << zip;
        folder = box.Path("Vendor App/Updater");
        MakeFolders(folder);
        RunResult r = RunProgram({"/usr/bin/unzip", "-q", zip, "-d", folder}, 30000);
        ASSERT_TRUE(r.finished && r.exitCode == 0) << r.output;
    }
    std::string Dump(const std::string& module) {
        RunResult r =
            RunProgram({"/usr/bin/i686-w64-mingw32-objdump", "-p", folder + "/" + module}, 30000);
        EXPECT_TRUE(r.finished && r.exitCode == 0) << module;
        return r.output;
    }

    Sandbox box;
    std::string zip;
    std::string folder;
};

TEST_F(ReleaseZip, HoldsTheInstallFolderAndTheLicences) {
    RunResult r = RunProgram({"/usr/bin/unzip", "-Z1", zip}, 10000);
    ASSERT_TRUE(r.finished && r.exitCode == 0);
    std::set<std::string> entries;
    for (const std::string& e : Lines(r.output)) {
        if (!e.empty() && e.back() != '/')
            entries.insert(e);
    }
    const std::set<std::string> expected = {
        "updater.exe",
        "dui.dll",
        "unzip.dll",
        "ProductConfig.xml",
        "licences/curl.txt",
        "licences/libzip.txt",
        "licences/tinyxml2.txt",
        "licences/zlib.txt",
        "licences/openssl.txt",
        "licences/easyloggingpp.txt",
        "licences/mingw-w64-runtime.txt",
        "licences/gcc-runtime.txt",
    };
    EXPECT_EQ(expected, entries);
    EXPECT_NE(std::string::npos, ReadFile(folder + "/ProductConfig.xml").find("<ProgName>"));
}

TEST_F(ReleaseZip, ModulesImportOnlySystemLibrariesAndEachOther) {
    // What every Windows has; the toolchain's own DLLs and zlib1.dll are not
    // among them.
    const std::set<std::string> system = {
        "ADVAPI32.dll", "bcrypt.dll",  "CRYPT32.dll", "GDI32.dll",    "gdiplus.dll",
        "KERNEL32.dll", "msvcrt.dll",  "ole32.dll",   "SHELL32.dll",  "SHLWAPI.dll",
        "USER32.dll",   "WS2_32.dll",  "WLDAP32.dll", "NORMALIZ.dll", "Secur32.dll",
        "OLEAUT32.dll", "IPHLPAPI.dll"};
    for (const char* module : {"updater.exe", "dui.dll", "unzip.dll"}) {
        SCOPED_TRACE(module);
        std::set<std::string> imports = Imports(Dump(module));
        EXPECT_FALSE(imports.empty());
        for (const std::string& dll : imports) {
            const bool ours = dll == "dui.dll" || dll == "unzip.dll";
            EXPECT_TRUE(ours || system.count(dll)) << dll;
        }
    }
    std::set<std::string> updater = Imports(Dump("updater.exe"));
    EXPECT_TRUE(updater.count("dui.dll"));
    EXPECT_TRUE(updater.count("unzip.dll"));
}

TEST_F(ReleaseZip, UpdaterCarriesTheIconAndTheSkin) {
    const std::string dump = Dump("updater.exe");
    const size_t rsrc = dump.find("The .rsrc Resource Directory section");
    ASSERT_NE(std::string::npos, rsrc);
    const std::string resources = dump.substr(rsrc);
    // The skin archive: type "ZIPRES", id 102; the icon group (type 14), id 101.
    EXPECT_NE(std::string::npos, resources.find("ZIPRES"));
    EXPECT_NE(std::string::npos, resources.find("Entry: ID: 0x000066"));
    EXPECT_NE(std::string::npos, resources.find("Entry: ID: 0x00000e"));
    EXPECT_NE(std::string::npos, resources.find("Entry: ID: 0x000065"));
}

TEST_F(ReleaseZip, RunsFromTheUnpackedFolderUnderWine) {
    // The system loads dui.dll and unzip.dll from beside the executable before
    // it runs: the version is printed only when both are there.
    RunResult r =
        RunProgram({WindowsTree() + "/wine-run", folder + "/updater.exe", "--version"}, 120000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(0, r.exitCode) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("updater")) << r.output;
}

}  // namespace
