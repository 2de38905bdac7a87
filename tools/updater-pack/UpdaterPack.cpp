// updater-pack: writes the package of a new version in the layout the install
// step extracts, prints its size and MD5, and writes the command line that
// hands it to the updater (as text and as JSON).
#include <openssl/evp.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client-sdk/src/CommandArgs.h"
#include "platform/Text.h"
#include "tools/updater-pack/PackTree.h"
#include "updater/client.h"

namespace {

const char kUsage[] =
    "usage: updater-pack --source DIR --output FILE.zip [--prefix FOLDER]\n"
    "                    [--url BASE_URL --from VERSION --to VERSION\n"
    "                     [--forced N] [--notes FILE] [--param TEXT]]\n"
    "\n"
    "Writes the files below DIR into FILE.zip as the updater extracts them into\n"
    "its install folder (under FOLDER/ when --prefix is given), and prints the\n"
    "package's size and MD5. Links that lead outside DIR are refused, links\n"
    "inside it are stored as what they lead to; empty files are warned about.\n"
    "\n"
    "With --url, also writes FILE.zip.cmdline (the updater's command line for\n"
    "the package at BASE_URL/FILE.zip, from version --from to --to) and\n"
    "FILE.zip.json (the same values, the arguments and the line as JSON).\n"
    "--forced is the forcedupdate value (default 1), --notes a UTF-8 file of\n"
    "release notes, --param the parameter the client is started with again.\n"
    "\n"
    "Exit status: 0 done, 1 the package or its files could not be written,\n"
    "2 bad arguments or a folder that cannot be packaged.\n";

// Returns the status for bad arguments, so main can hand it straight on; --help prints the same
// text to stdout and returns 0 instead.
int Usage(const std::string& problem) {
    fprintf(stderr, "updater-pack: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

// JSON text; a byte that is not UTF-8 is written as the escaped surrogate
// U+DC80..U+DCFF that stands for it, so nothing is lost.
std::string Json(const std::string& s) {
    std::wstring wide;
    (void)platform::ToWide(s, platform::Codeset::Utf8, wide, platform::Unmappable::Escape);
    std::string out = "\"";
    for (wchar_t w : wide) {
        unsigned c = static_cast<unsigned>(w);
        char buf[16];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || (c >= 0xd800 && c <= 0xdfff)) {
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            std::string narrow;
            (void)platform::FromWide(std::wstring(1, w), platform::Codeset::Utf8, narrow);
            out += narrow;
        }
    }
    return out + "\"";
}

bool WriteText(const std::string& path, const std::string& text) {
    // The text goes to a second name first, so an older file at path stays untouched when the
    // temporary one cannot be opened. Leaving the inner block flushes and closes the stream, which
    // has to happen before the rename.
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out.good())
            return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    return !ec;
}

// The package's MD5 as the updater compares it: 32 lower-case hexadecimal digits.
bool FileMd5(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = in && ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1;
    std::vector<char> buffer(1 << 20);
    // The last, short read sets eof and fail but not bad, and its bytes still count through
    // gcount. A file of 2.5 MiB takes three rounds of 1, 1 and 0.5 MiB; an empty file takes one
    // round of 0 bytes and still gets a digest.
    while (ok && in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        ok = !in.bad() &&
             EVP_DigestUpdate(ctx, buffer.data(), static_cast<size_t>(in.gcount())) == 1;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, digest, &length) == 1;
    EVP_MD_CTX_free(ctx);
    out.clear();
    // Two digits per byte keep leading zeros: 0x0a gives "0a". After a failure out stays empty.
    for (unsigned int i = 0; ok && i < length; ++i) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", digest[i]);
        out += hex;
    }
    return ok;
}

bool ReadWhole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The zip written through libzip, which writes a temporary file beside the
// output and renames it into place only once it is whole.
bool WriteZip(const std::string& output, const pack::PackTree& tree, std::string& error) {
    int code = 0;
    // ZIP_TRUNCATE starts from an empty archive even when the output exists, so no entry of an
    // earlier run is carried over.
    zip_t* za = zip_open(output.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        error = output + ": " + zip_error_strerror(&e);
        zip_error_fini(&e);
        return false;
    }
    // File types in the high half of the external attributes, as zip tools
    // made on Unix write them: the install keeps the permission bits.
    const unsigned kFolderType = 0040000, kFileType = 0100000;
    for (const pack::PackEntry& e : tree.entries) {
        zip_int64_t index;
        if (e.source.empty()) {
            index = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // Start 0 and length -1 take the whole file. libzip reads it during zip_close, so a
            // file that vanishes after ReadTree makes that call fail, not this one.
            zip_source_t* src = zip_source_file(za, e.source.c_str(), 0, -1);
            index = src ? zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
            // zip_file_add takes over the source only when it succeeds; otherwise it still belongs
            // to this function.
            if (src && index < 0)
                zip_source_free(src);
        }
        // The index is tested first, as -1 must not be cast to an entry number. Type and mode go
        // into the upper 16 bits: a file with mode 0644 gives 0100644, which is 0x81A4, and so
        // 0x81A40000; a folder with 0755 gives 0x41ED0000. The time is set for files only.
        if (index < 0 ||
            zip_file_set_external_attributes(
                za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                ((e.source.empty() ? kFolderType : kFileType) | e.mode) << 16) != 0 ||
            (!e.source.empty() && zip_file_set_mtime(za, static_cast<zip_uint64_t>(index),
                                                     static_cast<time_t>(e.mtime), 0) != 0)) {
            error = e.name + ": " + zip_strerror(za);
            zip_discard(za);
            return false;
        }
    }
    if (zip_close(za) != 0) {
        error = output + ": " + zip_strerror(za);
        // A failed zip_close leaves the archive open, so it still has to be discarded.
        zip_discard(za);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    platform::InitProcessLocale();
    std::string source, output, prefix, url, from, to, notesFile, param, forced = "1";
    // Tells an empty --param from one that was not given, so that it too is refused without --url.
    bool haveParam = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            fputs(kUsage, stdout);
            return 0;
        }
        std::string value;
        // Both --name=value and --name value are accepted. Splitting at the first '=' keeps later
        // ones, so --param=a=b gives a=b. Without '=' the next argument is taken whatever it looks
        // like: "--source --output" makes "--output" the source. A repeated option keeps its last
        // value.
        size_t eq = a.find('=');
        std::string name = a.substr(0, eq);
        if (eq != std::string::npos) {
            value = a.substr(eq + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            return Usage(name + " needs a value");
        }
        if (name == "--source")
            source = value;
        else if (name == "--output")
            output = value;
        else if (name == "--prefix")
            prefix = value;
        else if (name == "--url")
            url = value;
        else if (name == "--from")
            from = value;
        else if (name == "--to")
            to = value;
        else if (name == "--forced")
            forced = value;
        else if (name == "--notes")
            notesFile = value;
        else if (name == "--param")
            param = value, haveParam = true;
        else
            return Usage("unknown option " + name);
    }
    if (source.empty() || output.empty())
        return Usage("--source and --output are needed");
    if (!url.empty() && (from.empty() || to.empty()))
        return Usage("--url needs --from and --to");
    if (url.empty() && (!from.empty() || !to.empty() || !notesFile.empty() || haveParam))
        return Usage("--from, --to, --notes and --param go with --url");
    char* end = nullptr;
    long forcedValue = strtol(forced.c_str(), &end, 10);
    // strtol reads an empty text as 0 with end on the terminator, hence the separate test; *end
    // catches trailing text such as "1x". The bounds let the value be cast to int later without
    // change.
    if (forced.empty() || *end != '\0' || forcedValue < -2147483647L || forcedValue > 2147483647L)
        return Usage("--forced takes an integer");
    std::string notes;
    if (!notesFile.empty() && !ReadWhole(notesFile, notes)) {
        fprintf(stderr, "updater-pack: %s: cannot be read\n", notesFile.c_str());
        return 2;
    }

    namespace fs = std::filesystem;
    std::error_code ec;
    // The output need not exist yet, so it is resolved weakly, while the source must exist. ec
    // holds the result of the last call: a source that cannot be resolved skips the check below
    // and is left for ReadTree to refuse.
    fs::path outAbs = fs::weakly_canonical(fs::absolute(output, ec), ec);
    fs::path srcAbs = fs::canonical(source, ec);
    if (!ec) {
        // The added '/' ends the match at a folder boundary: with the source /a/b, /a/b/x.zip is
        // refused and /a/bc.zip passes. Both paths are resolved first, so a link or ".." cannot
        // hide that they overlap.
        std::string o = outAbs.native(), s = srcAbs.native() + "/";
        if (o.compare(0, s.size(), s) == 0)
            return Usage("the output may not lie inside the source folder");
    }

    pack::PackTree tree;
    std::string error;
    if (!pack::ReadTree(source, prefix, tree, error)) {
        fprintf(stderr, "updater-pack: refused: %s\n", error.c_str());
        return 2;
    }
    for (const std::string& w : tree.warnings)
        fprintf(stderr, "updater-pack: warning: %s\n", w.c_str());

    // The command is checked before anything is written, so that a value the
    // updater could not read back leaves no package behind either.
    std::string base = fs::path(output).filename().native();
    std::string packageUrl = url;
    // The base address may be given with or without its final slash; both lead to the same package
    // address.
    if (!url.empty() && url.back() != '/')
        packageUrl += '/';
    packageUrl += base;
    // The command holds plain pointers into the strings of this function, so those strings must
    // stay alive and unchanged for as long as cmd is passed on.
    updater_command cmd;
    updater_command_init(&cmd);
    std::string md5;
    cmd.url = packageUrl.c_str();
    cmd.forced_update = static_cast<int>(forcedValue);
    cmd.current_version = from.c_str();
    cmd.new_version = to.c_str();
    cmd.release_notes = notes.c_str();
    cmd.page_call_param = param.c_str();
    cmd.md5 = "0";
    const char* bad = nullptr;
    if (!url.empty() && updater_command_check(&cmd, &bad) != UPDATER_OK) {
        fprintf(stderr,
                "updater-pack: the value for %s cannot be carried on the updater's command "
                "line (a double quote together with a blank, a leading double quote, or a "
                "comma in the version it updates from)\n",
                bad ? bad : "?");
        return 2;
    }

    if (!WriteZip(output, tree, error)) {
        fprintf(stderr, "updater-pack: %s\n", error.c_str());
        return 1;
    }
    // Read back from the finished file, so the digest covers the bytes that libzip put on disk.
    if (!FileMd5(output, md5)) {
        fprintf(stderr, "updater-pack: %s: cannot be read back\n", output.c_str());
        return 1;
    }
    long long size = static_cast<long long>(fs::file_size(output, ec));
    printf("package %s\nsize %lld\nmd5 %s\n", output.c_str(), size, md5.c_str());
    if (url.empty())
        return 0;

    // The pointer is taken only now because FileMd5 has rebuilt md5, and one taken before that
    // could dangle.
    cmd.md5 = md5.c_str();
    size_t length = 0;
    // This call has no buffer and is made for the length alone; the next one writes and has its
    // result tested. A line of 120 bytes gets a buffer of 121 for the closing null, which resize
    // then cuts off.
    updater_command_line(&cmd, nullptr, 0, &length);
    std::string line(length + 1, '\0');
    if (updater_command_line(&cmd, &line[0], line.size(), &length) != UPDATER_OK) {
        fprintf(stderr, "updater-pack: the command line cannot be written\n");
        return 1;
    }
    line.resize(length);
    std::vector<std::string> argList;
    updater_client::CommandArguments(cmd, argList, bad);
    std::string args = "[";
    for (size_t n = 0; n < argList.size(); ++n)
        args += (n ? ",\n    " : "\n    ") + Json(argList[n]);
    args += "\n  ]";
    // size and forcedupdate go in as bare numbers, the other single values as quoted text through
    // Json. version_info joins the two versions with a comma, so a comma inside the first would
    // blur where it ends.
    std::string json =
        "{\n  \"package\": " + Json(base) + ",\n  \"size\": " + std::to_string(size) +
        ",\n  \"md5\": " + Json(md5) + ",\n  \"url\": " + Json(packageUrl) +
        ",\n  \"version_info\": " + Json(from + "," + to) +
        ",\n  \"forcedupdate\": " + std::to_string(forcedValue) + ",\n  \"arguments\": " + args +
        ",\n  \"command_line\": " + Json(line) + "\n}\n";
    // These come last because they carry the package's digest. When one fails, the package itself
    // stays in place, and .json is not tried after a failed .cmdline.
    if (!WriteText(output + ".cmdline", line) || !WriteText(output + ".json", json)) {
        fprintf(stderr, "updater-pack: %s.cmdline or .json cannot be written\n", output.c_str());
        return 1;
    }
    printf("command line %s.cmdline\njson %s.json\n", output.c_str(), output.c_str());
    return 0;
}
