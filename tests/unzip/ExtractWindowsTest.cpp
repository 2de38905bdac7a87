// The install on Windows' own terms: a folder outside the ANSI code page, an old
// file that another program holds open, names and paths that Windows cannot
// hold. Built for the Windows tree only.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/FileIo.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "tests/support/zip/ZipMaker.h"
#include "unzip/ExtractZip.h"

namespace {

using testing_support::MakeZip;
using testing_support::ZipEntry;

std::wstring Wide(const std::string& native) {
    std::wstring out;
    if (!platform::ToWide(native, platform::Codeset::Native, out))
        out.clear();
    return out;
}

std::string Read(const std::string& path) {
    std::string out;
    return platform::ReadRegularFile(path, out, 1 << 20) == platform::ReadResult::Ok ? out : "-";
}

void Write(const std::string& path, const std::string& content) {
    platform::File f;
    ASSERT_TRUE(f.Open(path, platform::File::Mode::CreateEmpty)) << path;
    ASSERT_TRUE(f.Write(content.data(), content.size()));
}

class ExtractWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        // 更新 in the folder's name: no ANSI code page but 936 holds it.
        std::wstring dir = std::wstring(temp) + L"unzip-\u66f4\u65b0-" +
                           std::to_wstring(GetCurrentProcessId()) + L"-" +
                           std::to_wstring(GetTickCount());
        root_ = platform::FromWide(dir, platform::Codeset::Native, root_) ? root_ : "";
        ASSERT_TRUE(platform::CreateFolderChain(root_ + "\\install\\data"));
        install_ = root_ + "\\install";
        Write(install_ + "\\app.exe", "v1");
        Write(install_ + "\\data\\\xe6\x9b\xb4.txt", "d1");
    }
    void TearDown() override {
        std::wstring dir = Wide(root_) + L'\0';
        SHFILEOPSTRUCTW op{};
        op.wFunc = FO_DELETE;
        op.pFrom = dir.c_str();
        op.fFlags = FOF_NO_UI;
        SHFileOperationW(&op);
    }
    int Install(const std::vector<ZipEntry>& entries) {
        const std::string zip = root_ + "\\update.zip";
        EXPECT_TRUE(MakeZip(zip, entries));
        return ExtractZipToDir(Wide(zip).c_str(), Wide(install_).c_str(), 0);
    }
    void ExpectOldVersion() {
        EXPECT_EQ(Read(install_ + "\\app.exe"), "v1");
        EXPECT_EQ(Read(install_ + "\\data\\\xe6\x9b\xb4.txt"), "d1");
        EXPECT_FALSE(platform::PathExists(install_ + "\\new.txt"));
        EXPECT_FALSE(platform::PathExists(install_ + "\\.unzip-staging"));
    }
    std::vector<ZipEntry> NewVersion() {
        ZipEntry data = ZipEntry::File("data/\xe6\x9b\xb4.txt", "d2");
        data.encoding = ZipEntry::Name::Utf8;
        return {ZipEntry::File("app.exe", "v2"), data, ZipEntry::File("new.txt", "n")};
    }
    std::string root_;
    std::string install_;
};

TEST_F(ExtractWindows, InstallsIntoAFolderOutsideTheAnsiCodePage) {
    ASSERT_EQ(Install(NewVersion()), EXTRACT_ZIP_OK) << ExtractZipFailureText();
    EXPECT_EQ(Read(install_ + "\\app.exe"), "v2");
    EXPECT_EQ(Read(install_ + "\\data\\\xe6\x9b\xb4.txt"), "d2");
    EXPECT_EQ(Read(install_ + "\\new.txt"), "n");
    EXPECT_FALSE(platform::PathExists(install_ + "\\.unzip-staging"));
}

TEST_F(ExtractWindows, AnOldFileHeldOpenByAnotherProgramFailsTheWholeInstall) {
    // Opened as a running program opens its files: others may read, not
    // delete or rename. The handle is this process's, as another program's would be.
    HANDLE held = CreateFileW(Wide(install_ + "\\data\\\xe6\x9b\xb4.txt").c_str(), GENERIC_READ,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Install(NewVersion()), EXTRACT_ZIP_MOVE_FAILED);
    const std::string why = ExtractZipFailureText();
    EXPECT_NE(why.find("in use by another program"), std::string::npos) << why;
    CloseHandle(held);
    ExpectOldVersion();
    // Once it is let go, the same package goes in.
    EXPECT_EQ(Install(NewVersion()), EXTRACT_ZIP_OK) << ExtractZipFailureText();
    EXPECT_EQ(Read(install_ + "\\new.txt"), "n");
}

TEST_F(ExtractWindows, NamesAndPathsWindowsCannotHoldAreRefusedBeforeAnyWrite) {
    const struct {
        std::string name;
        int result;
    } cases[] = {
        {"CON", EXTRACT_ZIP_UNSAFE_NAME},
        {"data/nul.txt", EXTRACT_ZIP_UNSAFE_NAME},
        {"app.exe:stream", EXTRACT_ZIP_UNSAFE_NAME},
        {"trailing.", EXTRACT_ZIP_UNSAFE_NAME},
        {"what?.txt", EXTRACT_ZIP_BAD_NAME},
        // Fine as names, but the staged path would pass the system's limit.
        {std::string(120, 'd') + "/" + std::string(120, 'e'), EXTRACT_ZIP_BAD_NAME},
    };
    for (const auto& c : cases) {
        std::vector<ZipEntry> entries = NewVersion();
        entries.push_back(ZipEntry::File(c.name, "x"));
        EXPECT_EQ(Install(entries), c.result) << c.name;
        ExpectOldVersion();
    }
}

}  // namespace
