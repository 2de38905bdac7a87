// The zip-package update job: the configuration, the relaunch parameter that
// the control pipe may replace, and the install step.
#pragma once
#include <mutex>
#include <string>

#include "job/cfg/ZipDwCfg.h"
#include "job/Downloader.h"
#include "platform/FileIo.h"

class ZipDownloader : public Downloader {
  public:
    explicit ZipDownloader(const ZipDwCfg& cfg);
    ~ZipDownloader() override;

    // Stops the client, extracts a forced update's package into the install
    // folder, tells the client, and starts it again. Blocks its caller.
    void DoInstall() override;

    // The relaunch parameter; replaced by the control pipe thread and read by
    // the install step, both under one lock.
    void SetPageCallParam(const std::string& text);
    std::string GetPageCallParam() const;

    const ZipDwCfg cfg;

  private:
    mutable std::mutex pageLock;
    std::string pageCallParam;
};

// One extraction of a package into a folder.
class ZipInstaller {
  public:
    ZipInstaller(const std::string& zip, const std::string& dest) : zipFile(zip), destDir(dest) {}
    // Extracts only from the file that has this identity (the one that was
    // checked); any other file at zipFile fails with EXTRACT_ZIP_PACKAGE_CHANGED.
    void Expect(const platform::FileIdentity& identity) {
        expected = identity;
        expecting = true;
    }
    // True when the folder exists (or was made) and the package was extracted
    // into it; false when the folder cannot be made or the extraction failed.
    bool Install();
    // The extraction's result code of the last attempt (0 success, -1 not run).
    int LastExtractResult() const { return lastResult; }
    // What the last attempt failed at: the path and the system's reason, when
    // known; empty otherwise.
    const std::string& LastFailure() const { return lastFailure; }

    std::string zipFile;
    std::string destDir;

  private:
    int lastResult = -1;
    std::string lastFailure;
    bool expecting = false;
    platform::FileIdentity expected;
};

// Creates the folder with its missing parents; true when it exists afterwards.
// On failure, why (when given) says which path failed and the system's reason.
bool EnsureDirectory(const std::wstring& folder, std::string* why = nullptr);

// Completes or undoes, in the install folder, an install that an earlier run
// left half done (killed while extracting), so that the folder holds one whole
// version before anything else happens; logs what it found and did. Called at
// every start, once the configuration is known.
void RecoverInstallFolder(const ZipDwCfg& cfg);
