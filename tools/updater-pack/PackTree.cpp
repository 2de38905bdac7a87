/*
 * Turns a folder on disk into an ordered list of package entries with names, modes, sizes and
 * times, without reading file contents. ReadTree resolves the root, cleans and checks the prefix,
 * adds entries for the prefix's folders and hands over to Walker, which descends depth first and
 * puts each folder ahead of what it holds. Links are followed, but only to targets within the
 * root. The first failure sets the error text and ends the whole walk, and entries gathered until
 * then remain in the output.
 */
#include "tools/updater-pack/PackTree.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace pack {

namespace fs = std::filesystem;

namespace {

bool ValidUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // n is the number of continuation bytes the lead byte announces; 9 marks a byte that can't
        // start a character. The last of them sits at i + n, so the test below also refuses a
        // sequence cut off by the end.
        size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        if (n == 9 || i + n >= s.size())
            return false;
        // The mask keeps the lead byte's payload: 0x1f, 0x0f or 0x07 for n of 1, 2 or 3. E2 82 AC
        // starts with 2 and grows to 0x82 and then 0x20AC.
        unsigned cp = n == 0 ? c : c & (0x3f >> n);
        for (size_t k = 1; k <= n; ++k) {
            unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t >> 6) != 2)
                return false;
            cp = (cp << 6) | (t & 0x3f);
        }
        // The smallest code point each length may carry. C0 80 decodes to 0, below 0x80, and is
        // refused as overlong; surrogates and values past 0x10ffff are refused too.
        static const unsigned kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += n + 1;
    }
    return true;
}

// Compares whole path components, so /a/bc is not inside /a/b as a plain text prefix would have
// it. Both paths must be canonical, or a ".." or a link could hide where p leads. The root counts
// as inside itself.
bool Inside(const fs::path& root, const fs::path& p) {
    auto r = root.begin(), q = p.begin();
    for (; r != root.end(); ++r, ++q) {
        if (q == p.end() || *r != *q)
            return false;
    }
    return true;
}

struct Walker {
    fs::path root;  // canonical
    std::string prefix;
    PackTree& out;
    std::string& error;
    std::vector<fs::path> open;  // canonical folders being walked, for loops

    bool Fail(const std::string& text) {
        error = text;
        return false;
    }

    // dir: canonical folder; name: its name in the package ("" or "a/b/").
    bool Walk(const fs::path& dir, const std::string& name, const std::string& shown) {
        // Only folders on the way down from the root are in open, so two links to the same folder
        // are fine and it is packed twice; a link to a folder that encloses it is refused.
        if (std::find(open.begin(), open.end(), dir) != open.end())
            return Fail(shown + ": links lead around in a loop");
        open.push_back(dir);
        std::error_code ec;
        std::vector<fs::directory_entry> children;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            children.push_back(*it);
        // Catches a failure to open the folder as well as one midway through the listing, so a
        // partly read folder isn't packed as if it were complete.
        if (ec)
            return Fail(shown + ": " + ec.message());
        // The file system lists names in no fixed order; sorting makes the same tree give the same
        // entry order.
        std::sort(children.begin(), children.end(),
                  [](const fs::directory_entry& a, const fs::directory_entry& b) {
                      return a.path().filename().native() < b.path().filename().native();
                  });
        for (const fs::directory_entry& child : children) {
            std::string base = child.path().filename().native();
            std::string childShown = shown.empty() ? base : shown + "/" + base;
            if (!ValidUtf8(base))
                return Fail(childShown + ": the name is not UTF-8");
            fs::path real = child.path();
            // Looks at the link itself; following it at once would hide that it is one and skip
            // the check against the root.
            fs::file_status st = fs::symlink_status(child.path(), ec);
            if (ec)
                return Fail(childShown + ": " + ec.message());
            if (fs::is_symlink(st)) {
                // Inside needs the fully resolved target, with links further along the way
                // resolved as well.
                real = fs::canonical(child.path(), ec);
                if (ec)
                    return Fail(childShown + ": a link that leads nowhere");
                if (!Inside(root, real))
                    return Fail(childShown + ": a link that leads outside the folder, to " +
                                real.native());
                // From here on type and mode are the target's, while the entry keeps the link's
                // own name: the package gets a copy of the content and no link.
                st = fs::status(real, ec);
                if (ec)
                    return Fail(childShown + ": " + ec.message());
            }
            if (fs::is_directory(st)) {
                PackEntry e;
                // The trailing slash sets a folder's entry apart from a file's. An empty folder is
                // kept too, since its entry doesn't depend on its contents.
                e.name = prefix + name + base + "/";
                e.mode = static_cast<unsigned>(st.permissions()) & 0777;
                out.entries.push_back(e);
                if (!Walk(fs::canonical(real, ec), name + base + "/", childShown))
                    return false;
                continue;
            }
            if (!fs::is_regular_file(st))
                return Fail(childShown + ": neither a plain file nor a folder");
            PackEntry e;
            e.name = prefix + name + base;
            e.source = real.native();
            e.mode = static_cast<unsigned>(st.permissions()) & 0777;
            e.size = static_cast<long long>(fs::file_size(real, ec));
            auto t = fs::last_write_time(real, ec);
            // The file clock may count from another epoch than the system clock. Subtracting the
            // one's present and adding the other's carries the file's age over: a file written 90
            // seconds ago gets the system time less 90 seconds.
            e.mtime =
                std::chrono::duration_cast<std::chrono::seconds>(
                    t.time_since_epoch() - fs::file_time_type::clock::now().time_since_epoch() +
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
            if (e.size == 0)
                out.warnings.push_back(e.name +
                                       " is empty: the install replaces a file of that name "
                                       "with an empty one");
            out.entries.push_back(e);
        }
        // Leaves the folder's place on the current path, so that a sibling may lead to it again.
        // The early returns above skip this, which is harmless because they end the walk.
        open.pop_back();
        return true;
    }
};

}  // namespace

bool ReadTree(const std::string& root, const std::string& prefix, PackTree& out,
              std::string& error) {
    out = PackTree();
    std::error_code ec;
    fs::path canonical = fs::canonical(root, ec);
    if (ec || !fs::is_directory(canonical, ec))
        return (error = root + ": not a folder"), false;
    // Slashes at both ends go, so "/a/b/" becomes "a/b" and entry names are relative; a prefix of
    // slashes alone counts as none.
    std::string p = prefix;
    while (!p.empty() && p.back() == '/')
        p.pop_back();
    while (!p.empty() && p.front() == '/')
        p.erase(0, 1);
    if (!ValidUtf8(p))
        return (error = "the prefix is not UTF-8"), false;
    for (const fs::path& part : fs::path(p)) {
        if (part == ".." || part == ".")
            return (error = "the prefix may not hold . or .."), false;
    }
    if (!p.empty()) {
        // The prefix's own folders come first, so that the package says what
        // each of them is.
        std::string so_far;
        // For "a/b" this adds "a/" and then "a/b/", parents first. These folders have no
        // counterpart on disk to take a mode from, hence the fixed one.
        for (const fs::path& part : fs::path(p)) {
            so_far += part.native() + "/";
            PackEntry e;
            e.name = so_far;
            e.mode = 0755;
            out.entries.push_back(e);
        }
        p += "/";
    }
    // The walker holds references to out and error, so it fills the caller's objects directly. p
    // is empty or ends in a slash here, which lets Walk put it straight in front of each name.
    Walker w{canonical, p, out, error, {}};
    return w.Walk(canonical, "", "");
}

}  // namespace pack
