// Entry names: what is refused, how both separators and code sets are read.
#include <gtest/gtest.h>

#include "unzip/EntryName.h"

using unzip::EntryPath;
using unzip::NameResult;
using unzip::ParseEntryName;

namespace {

struct NameCase {
    const char* raw;
    bool utf8;
    NameResult result;
    const char* path;  // expected when Ok
    bool folder;
};

TEST(EntryName, ReadsSafeNamesAndRefusesEscapes) {
    const NameCase cases[] = {
        {"a.txt", false, NameResult::Ok, "a.txt", false},
        {"dir/sub/", false, NameResult::Ok, "dir/sub", true},
        {"dir\\file.txt", false, NameResult::Ok, "dir/file.txt", false},
        {"./a//b/./c", false, NameResult::Ok, "a/b/c", false},
        {"./", false, NameResult::Ok, "", true},
        {"a..b/..c", false, NameResult::Ok, "a..b/..c", false},
        {"\xe6\x9b\xb4\xe6\x96\xb0.txt", true, NameResult::Ok, "\xe6\x9b\xb4\xe6\x96\xb0.txt",
         false},
        // GBK for the same two characters, unflagged.
        {"\xb8\xfc\xd0\xc2.txt", false, NameResult::Ok, "\xe6\x9b\xb4\xe6\x96\xb0.txt", false},
        {"../evil", false, NameResult::Unsafe, "", false},
        {"a/../../evil", false, NameResult::Unsafe, "", false},
        {"a/..", false, NameResult::Unsafe, "", false},
        {"..\\evil", false, NameResult::Unsafe, "", false},
        {"a\\..\\..\\evil", false, NameResult::Unsafe, "", false},
        {"/etc/passwd", false, NameResult::Unsafe, "", false},
        {"\\\\server\\share\\x", false, NameResult::Unsafe, "", false},
        {"\\rooted", false, NameResult::Unsafe, "", false},
        {"C:/evil", false, NameResult::Unsafe, "", false},
        {"c:evil", false, NameResult::Unsafe, "", false},
        {"", false, NameResult::Unsafe, "", false},
        {".", false, NameResult::Unsafe, "", false},
        {".unzip-staging/x", false, NameResult::Unsafe, "", false},
        // Not valid in their code sets.
        {"\xff\xfe.txt", true, NameResult::Undecodable, "", false},
        {"\x81\x20.txt", false, NameResult::Undecodable, "", false},
    };
    for (const NameCase& c : cases) {
        EntryPath out;
        NameResult r = ParseEntryName(c.raw, c.utf8, out);
        EXPECT_EQ(static_cast<int>(c.result), static_cast<int>(r)) << c.raw;
        if (r == NameResult::Ok && c.result == NameResult::Ok) {
            EXPECT_EQ(c.path, out.path) << c.raw;
            EXPECT_EQ(c.folder, out.folder) << c.raw;
        }
    }
}

}  // namespace
