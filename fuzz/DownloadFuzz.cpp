// The download engine against a server whose every answer the input chose:
// the length query, the four ranged sections and their retries, redirects.
// Besides not crashing: the result is one of the engine's codes, an accepted
// package is byte for byte the real one, no section file is left behind by a
// run that ended, and progress never passes the announced length.
//
// The engine keeps its files beside its executable, so run this target from a
// folder of its own (scripts/fuzz does), one process per folder.
#include <fuzzer/FuzzedDataProvider.h>

#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "download/HttpDownload.h"
#include "download/MD5.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/PackageServer.h"
#include "util/ExeDir.h"
#include "util/TextConv.h"

namespace {

// Digits only: bytes that cannot spell a header or a host (see PackageServer.h).
std::string MakePackage() {
    std::string p(4003, '0');
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<char>('0' + (i * 7 + i / 13) % 10);
    return p;
}

std::string Md5(const std::string& bytes) {
    MD5_CTX ctx;
    ctx.MD5Update(reinterpret_cast<const unsigned char*>(bytes.data()),
                  static_cast<uint32_t>(bytes.size()));
    unsigned char d[16];
    ctx.MD5Final(d);
    return MD5_CTX::ToHex(d);
}

fuzz::PackageServer* g_server = nullptr;
std::string g_dir;  // the executable's folder, where the engine writes

const char* const kRunFiles[] = {"update.td",  "update.td0", "update.td1",
                                 "update.td2", "update.td3", "update.zip"};

void RemoveRunFiles() {
    for (const char* f : kRunFiles)
        std::remove((g_dir + f).c_str());
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Init();
    // The library's global state stays up between runs instead of being set up
    // and torn down by every engine.
    curl_global_init(CURL_GLOBAL_ALL);
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                          "ALL_PROXY", "no_proxy", "NO_PROXY"})
        unsetenv(v);
    g_dir = WideToNarrow(GetExeDir());
    if (g_dir.empty())
        fuzz::Fail("the executable's folder is unknown");
    g_server = new fuzz::PackageServer(MakePackage());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<fuzz::Recipe> head;
    for (int i = in.ConsumeIntegralInRange(0, 3); i > 0; --i)
        head.push_back(fuzz::Recipe::From(in));
    std::vector<std::vector<fuzz::Recipe>> sections(4);
    while (in.remaining_bytes() > 0) {
        auto& list = sections[in.ConsumeIntegralInRange(0, 3)];
        list.push_back(fuzz::Recipe::From(in));
    }
    g_server->Script(head, sections);
    RemoveRunFiles();

    const std::string& package = g_server->Package();
    DownloadInfo info;
    info.url = "http://127.0.0.1:" + std::to_string(g_server->Port()) + "/package.zip";
    info.md5 = Md5(package);
    int result;
    {
        auto engine = std::make_shared<CHttpDownload>();
        result = engine->StartDownload(info);
        // -9: the announced length does not fit on the disk.
        FUZZ_CHECK(result == kDownloadOk || result == kDownloadNoLength ||
                       result == kDownloadCreateFailed || result == kDownloadCombineFailed ||
                       result == kDownloadSizeShort || result == -9,
                   std::to_string(result));
        FUZZ_CHECK(info.totalSize <= 0 || info.downloadedSize <= info.totalSize,
                   std::to_string(info.downloadedSize) + " of " + std::to_string(info.totalSize));
        if (result == kDownloadOk) {
            result = engine->CheckDownloadFile(info);
            FUZZ_CHECK(result == kDownloadOk || result == kDownloadSizeShort ||
                           result == kDownloadMd5Wrong || result == kDownloadRenameFailed,
                       std::to_string(result));
        }
    }
    g_server->Quiesce();
    if (result == kDownloadOk && ReadAll(g_dir + "update.zip") != package)
        fuzz::Fail("an accepted package differs from the served one");
    for (const char* f : kRunFiles) {
        if (std::string(f) != "update.zip" && std::filesystem::exists(g_dir + f))
            fuzz::Fail("a run left a file behind", f + (" after " + std::to_string(result)));
    }
    RemoveRunFiles();
    return 0;
}
