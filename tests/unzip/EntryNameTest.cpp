// Entry names: what is refused, how both separators and code sets are read.
#include <gtest/gtest.h>

#include "unzip/EntryName.h"

using unzip::EntryPath;
using unzip::NameResult;
using unzip::ParseEntryName;

namespace {

// One row of the table. Since raw is a C string, a row's name ends at its first zero byte. On rows
// that expect a refusal, path and folder are mere fillers, because the loop compares them only
// after an Ok.
struct NameCase {
    const char* raw;
    // Passed to the parser as its second argument and decides how the bytes are read: the same two
    // characters come from six bytes when true and from four GBK bytes when false, and both rows
    // expect the same UTF-8 path.
    bool utf8;
    NameResult result;
    const char* path;  // expected when Ok
    // True where the name ends in a separator, which the expected path no longer has: "dir/sub/"
    // gives "dir/sub".
    bool folder;
};

// Dots are judged by whole path parts. "a..b/..c" passes because no part is exactly "..", while
// "a/.." is refused although it would resolve to the root itself. "./" is accepted as a folder
// with an empty path, but a bare "." is not.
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
        {".UNZIP-Staging/x", false, NameResult::Unsafe, "", false},
        // What Windows would put elsewhere than the file named: a stream of
        // another file, a device, a name it cuts short.
        {"app.exe:payload", false, NameResult::Unsafe, "", false},
        {"dir/CON", false, NameResult::Unsafe, "", false},
        {"nul.txt", false, NameResult::Unsafe, "", false},
        {"Com1.log", false, NameResult::Unsafe, "", false},
        {"lpt9", false, NameResult::Unsafe, "", false},
        {"aux .txt", false, NameResult::Unsafe, "", false},
        {"CONOUT$", false, NameResult::Unsafe, "", false},
        {"dir./a.txt", false, NameResult::Unsafe, "", false},
        {"a.txt ", false, NameResult::Unsafe, "", false},
        {"COM10.txt", false, NameResult::Ok, "COM10.txt", false},
        {"console.txt", false, NameResult::Ok, "console.txt", false},
        {"CON2/x", false, NameResult::Ok, "CON2/x", false},
        // Characters no Windows file name holds, and a name over 255 units.
        {"what?.txt", false, NameResult::Undecodable, "", false},
        {"a|b", false, NameResult::Undecodable, "", false},
        {"dir/x\x01y", false, NameResult::Undecodable, "", false},
        // Not valid in their code sets.
        {"\xff\xfe.txt", true, NameResult::Undecodable, "", false},
        {"\x81\x20.txt", false, NameResult::Undecodable, "", false},
    };
    // The limit holds for each part, not the whole path: "dir/" plus 255 letters is 259 characters
    // and still passes, while one more letter makes a part of 256 and is refused.
    const std::string longest(255, 'a');
    EntryPath fits;
    EXPECT_EQ(static_cast<int>(NameResult::Ok),
              static_cast<int>(ParseEntryName("dir/" + longest, false, fits)));
    EXPECT_EQ(static_cast<int>(NameResult::Undecodable),
              static_cast<int>(ParseEntryName("dir/" + longest + "a", false, fits)));
    for (const NameCase& c : cases) {
        // A fresh result for each row, so that nothing left by an earlier name can satisfy a later
        // comparison.
        EntryPath out;
        NameResult r = ParseEntryName(c.raw, c.utf8, out);
        EXPECT_EQ(static_cast<int>(c.result), static_cast<int>(r)) << c.raw;
        // When the results differ, the check above has already reported it, and comparing the
        // filler values would only add noise.
        if (r == NameResult::Ok && c.result == NameResult::Ok) {
            EXPECT_EQ(c.path, out.path) << c.raw;
            EXPECT_EQ(c.folder, out.folder) << c.raw;
        }
    }
}

}  // namespace
