#include "job/zipDownloader.h"

#include <filesystem>

#include "client/kvtUtil.h"
#include "config/ConfigParser.h"
#include "config/Log.h"
#include "config/LogText.h"
#include "job/ProductFeatures.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "unzip/ExtractZip.h"
#include "util/TextConv.h"
#include "util/Waits.h"

namespace {}  // namespace

bool EnsureDirectory(const std::wstring& folder, std::string* why) {
    std::string path = WideToNative(folder);
    if (path.empty()) {
        if (why)
            *why = "the install folder has no name";
        return false;
    }
    std::error_code made;
    std::filesystem::create_directories(std::filesystem::u8path(path), made);
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::u8path(path), ec))
        return true;
    if (why) {
        const std::error_code cause =
            made ? made : std::make_error_code(std::errc::not_a_directory);
        *why = path + ": " + cause.message();
    }
    return false;
}

void RecoverInstallFolder(const ZipDwCfg& cfg) {
    if (cfg.unzipDir.empty())
        return;
    int found = EXTRACT_ZIP_NOTHING_FOUND;
    const int result = ExtractZipRecoverDirReport(cfg.unzipDir.c_str(), &found);
    const std::string dir = LogEscaped(WideToNativeOrDefault(cfg.unzipDir));
    if (result != EXTRACT_ZIP_OK) {
        LOG(ERROR) << "interrupted install not recovered in: " << dir << " code: " << result
                   << " strerr: " << ExtractZipResultText(result);
        return;
    }
    switch (found) {
        case EXTRACT_ZIP_UNDONE:
            LOG(INFO) << "interrupted install undone, old version back in: " << dir;
            break;
        case EXTRACT_ZIP_COMPLETED:
            LOG(INFO) << "interrupted install was complete, new version kept in: " << dir;
            break;
        case EXTRACT_ZIP_LEFTOVER:
            LOG(INFO) << "leftovers of an interrupted install removed in: " << dir;
            break;
        case EXTRACT_ZIP_SET_ASIDE:
            LOG(ERROR) << "install journal unreadable, its staging set aside as: "
                       << LogEscaped(ExtractZipSetAsideText());
            break;
        default:
            break;
    }
}

bool ZipInstaller::Install() {
    lastResult = -1;
    lastFailure.clear();
    if (!EnsureDirectory(NativeToWide(destDir), &lastFailure))
        return false;
    platform::SleepMs(ProductWaits().beforeExtractMs);
    std::wstring zip = NativeToWide(zipFile);
    std::wstring dest = NativeToWide(destDir);
    ExtractZipFileId id{expected.device, expected.inode, expected.size, expected.modifiedNs,
                        expected.changedNs};
    lastResult = ExtractZipToDirChecked(zip.c_str(), dest.c_str(), 0, expecting ? &id : nullptr);
    if (*ExtractZipSetAsideText()) {
        LOG(ERROR) << "install journal unreadable, its staging set aside as: "
                   << LogEscaped(ExtractZipSetAsideText());
    }
    if (lastResult != 0)
        lastFailure = ExtractZipFailureText();
    return lastResult == 0;
}

ZipDownloader::ZipDownloader(const ZipDwCfg& config)
    : Downloader(config.packageUrl, config.zipMd5, config.forcedUpdate != 0, config.unzipDir),
      cfg(config),
      pageCallParam(config.pageCallParam) {
    ApplyProductFeatures(*engine, cfg.signature);
}

ZipDownloader::~ZipDownloader() {
    StopWorker();
}

void ZipDownloader::SetPageCallParam(const std::string& text) {
    std::lock_guard<std::mutex> lock(pageLock);
    pageCallParam = text;
}

std::string ZipDownloader::GetPageCallParam() const {
    std::lock_guard<std::mutex> lock(pageLock);
    return pageCallParam;
}

void ZipDownloader::DoInstall() {
    LOG(INFO) << "begin to install";
    // Without the client's name the client can be neither found nor stopped:
    // installing would replace its files under it, and starting it would put
    // a second one beside it.
    std::string progName;
    if (!ConfigParser::Instance().GetValue("ProgName", progName) || progName.empty()) {
        LOG(ERROR) << "no ProgName in the product configuration: the client cannot be found, "
                      "update not installed";
        if (cfg.forcedUpdate != 0)
            kvt::WritePipeBuf(kvt::ClientPipeName(), L"msg1:0");
        return;
    }
    uint32_t waitStart = platform::TickCount();
    bool clientGone = true;
    while (kvt::FindClient(cfg.unzipDir) != 0) {
        if (platform::TickCount() - waitStart > ProductWaits().clientWaitLimitMs) {
            clientGone = false;
            break;
        }
        LOG(INFO) << "Wrp is running";
        kvt::KillClient(cfg.unzipDir);
        platform::SleepMs(ProductWaits().clientWaitPassMs);
    }
    if (!clientGone) {
        // Its files are in use and it keeps running: install nothing, tell it the
        // update did not happen, and do not start a second copy beside it.
        LOG(INFO) << "client can not be stopped, update not installed";
        kvt::WritePipeBuf(kvt::ClientPipeName(), L"msg1:0");
        return;
    }

    LOG(INFO) << "zipname: " << LogEscaped(WideToNativeOrDefault(cfg.zipPath))
              << "  unzipFolder: " << LogEscaped(WideToNativeOrDefault(cfg.unzipDir));
    // The installer's paths are the file calls' own form, which loses nothing
    // of a path that the log's code set cannot show.
    ZipInstaller installer(WideToNativeOrDefault(cfg.zipPath), WideToNativeOrDefault(cfg.unzipDir));
    platform::FileIdentity accepted;
    const bool known = engine && engine->AcceptedPackage(accepted);
    installer.Expect(accepted);
    uint32_t start = platform::TickCount();
    if (cfg.forcedUpdate != 0 && !known) {
        LOG(INFO) << "no checked package to install";
        LOG(INFO) << "update install failed";
        kvt::WritePipeBuf(kvt::ClientPipeName(), L"msg1:0");
    } else if (cfg.forcedUpdate != 0) {
        for (;;) {
            if (installer.Install()) {
                kvt::WritePipeBuf(kvt::ClientPipeName(), L"msg1:1");
                LOG(INFO) << "install success";
                break;
            }
            // One line per failed attempt, with the path that failed and the
            // system's reason where there is one.
            const std::string failure = installer.LastFailure();
            if (installer.LastExtractResult() > 0) {
                LOG(INFO) << "extract failed, code: " << installer.LastExtractResult()
                          << " strerr: " << ExtractZipResultText(installer.LastExtractResult())
                          << (failure.empty() ? "" : ", at ") << LogEscaped(failure);
            } else if (installer.LastExtractResult() < 0) {
                LOG(INFO) << "install folder cannot be made: " << LogEscaped(failure);
            }
            // Another file than the one checked can only get worse with time:
            // installing it is never right, so there is no waiting for it.
            if (installer.LastExtractResult() == EXTRACT_ZIP_PACKAGE_CHANGED ||
                platform::TickCount() - start > ProductWaits().installGiveUpMs) {
                LOG(INFO) << "update install failed";
                // The client hears that the update did not happen, as after a
                // failed download, before it is started again on its old files.
                kvt::WritePipeBuf(kvt::ClientPipeName(), L"msg1:0");
                break;
            }
            platform::SleepMs(ProductWaits().attemptPauseMs);
        }
    }

    if (cfg.runLaunchExe) {
        LOG(INFO) << "run launch exe";
        platform::SleepMs(ProductWaits().beforeLaunchMs);
        std::string exe = WideToNarrowOrDefault(cfg.clientExePath);
        std::string param = GetPageCallParam();
        LOG(INFO) << "clientExePath: " << LogEscaped(exe)
                  << " pageCallParam: " << LogEscaped(param);
        (void)platform::StartProgram(NativeToWide(WideToNativeOrDefault(cfg.clientExePath)), param);
    }
}
