// The package extraction on arbitrary archive bytes, into an install folder
// that already holds an old version. Besides not crashing: nothing may appear
// outside the install folder, a failed install leaves the old version exactly
// as it was, and a successful one leaves no staging, no link, every old file
// still there and every new file with the bytes of an entry. A step of some
// installs is made to fail, so that the rollback meets fuzzed packages too.
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "unzip/ExtractZip.h"
#include "unzip/ExtractZipHook.h"

namespace fs = std::filesystem;

namespace {

struct Node {
    bool folder = false;
    bool link = false;
    std::string bytes;
    bool operator==(const Node& o) const {
        return folder == o.folder && link == o.link && bytes == o.bytes;
    }
};
using Tree = std::map<std::string, Node>;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Tree Snapshot(const fs::path& root) {
    Tree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        Node n;
        n.link = it->is_symlink();
        n.folder = !n.link && it->is_directory();
        if (!n.link && !n.folder)
            n.bytes = ReadAll(it->path());
        tree[fs::relative(it->path(), root).string()] = n;
    }
    return tree;
}

std::string Describe(const Tree& t) {
    std::string s;
    for (const auto& [path, n] : t)
        s += "\n  " + path +
             (n.folder ? "/"
              : n.link ? " (link)"
                       : " " + std::to_string(n.bytes.size()));
    return s;
}

// The bytes of every entry the reader can read whole.
std::set<std::string> EntryContents(const std::string& zipPath) {
    std::set<std::string> out;
    int error = 0;
    zip_t* z = zip_open(zipPath.c_str(), ZIP_RDONLY, &error);
    if (!z)
        return out;
    zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        if (!f)
            continue;
        std::string bytes;
        char buf[65536];
        zip_int64_t got;
        while ((got = zip_fread(f, buf, sizeof buf)) > 0)
            bytes.append(buf, static_cast<size_t>(got));
        zip_fclose(f);
        out.insert(bytes);
    }
    zip_discard(z);
    return out;
}

struct Layout {
    fs::path base;     // the only folder the target writes into
    fs::path install;  // deep inside, so that a name climbing out stays visible
    fs::path package;
};

const Layout& Paths() {
    static const Layout* layout = [] {
        auto* l = new Layout;
        l->base = fs::path(fuzz::Scratch()) / "unzip";
        l->install = l->base / "a" / "b" / "c" / "install";
        l->package = l->base / "a" / "b" / "c" / "package.zip";
        return l;
    }();
    return *layout;
}

void PlantOldVersion(const fs::path& install) {
    fs::remove_all(install);
    fs::create_directories(install / "sub" / "deep");
    std::ofstream(install / "keep.txt") << "old keep";
    std::ofstream(install / "sub" / "old.bin") << "old bin";
    std::ofstream(install / "sub" / "deep" / "client") << "old client";
}

// Nothing but the install tree and the package under the base folder.
void CheckNothingOutside(const Layout& l) {
    std::set<fs::path> allowed = {l.base / "a", l.base / "a" / "b", l.base / "a" / "b" / "c",
                                  l.install, l.package};
    for (auto it = fs::recursive_directory_iterator(l.base);
         it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        if (p == l.install)
            it.disable_recursion_pending();
        if (!allowed.count(p))
            fuzz::Fail("a file appeared outside the install folder", p.string());
    }
}

// Fails the step numbered failAt (counted from 1) of one install.
struct StepFailure {
    int failAt = 0;
    int seen = 0;
};

int FailStep(const char*, void* context) {
    auto* f = static_cast<StepFailure*>(context);
    return ++f->seen == f->failAt ? 1 : 0;
}

uint32_t Hash(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Layout& l = Paths();
    PlantOldVersion(l.install);
    fuzz::WriteFile(l.package.string(), data, size);
    const Tree before = Snapshot(l.install);

    // One install in four has a step fail, chosen by the input so that a
    // finding replays.
    const uint32_t h = Hash(data, size);
    StepFailure failure;
    if (h % 4 == 0) {
        failure.failAt = 1 + static_cast<int>((h >> 8) % 6);
        ExtractZipSetStepHook(FailStep, &failure);
    }
    const int result = ExtractZipToDir(l.package.wstring().c_str(), l.install.wstring().c_str(), 0);
    ExtractZipSetStepHook(nullptr, nullptr);
    FUZZ_CHECK(result >= EXTRACT_ZIP_OK && result <= EXTRACT_ZIP_ROLLBACK_FAILED);

    CheckNothingOutside(l);
    if (result == EXTRACT_ZIP_ROLLBACK_FAILED || result == EXTRACT_ZIP_RECOVERY_FAILED)
        FUZZ_CHECK(ExtractZipRecoverDir(l.install.wstring().c_str()) == EXTRACT_ZIP_OK);

    const Tree after = Snapshot(l.install);
    if (result != EXTRACT_ZIP_OK) {
        if (!(after == before))
            fuzz::Fail("a failed install changed the folder",
                       ExtractZipResultText(result) + Describe(after));
        return 0;
    }
    const std::set<std::string> contents = EntryContents(l.package.string());
    for (const auto& [path, node] : after) {
        FUZZ_CHECK(!node.link, path);
        FUZZ_CHECK(path != ".unzip-staging" && path.rfind(".unzip-staging/", 0) != 0, path);
        auto old = before.find(path);
        if (node.folder || (old != before.end() && old->second == node))
            continue;
        if (!contents.count(node.bytes))
            fuzz::Fail("an installed file holds bytes of no entry", path);
    }
    for (const auto& [path, node] : before) {
        auto now = after.find(path);
        FUZZ_CHECK(now != after.end() && now->second.folder == node.folder, path);
    }
    return 0;
}
