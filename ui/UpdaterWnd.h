// CUpdaterWnd: the window of one update run, with its three pages (confirm,
// download, finish). It starts the job, follows its progress once a second,
// asks before a close stops a download, offers a retry after a failure, and
// runs the install step on restart.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "job/cfg/ZipDwCfg.h"
#include "ui/KvtWndBase.h"

class ZipDownloader;
class CButtonUI;
class CLabelUI;
class CListUI;
class CListTextElementUI;
class CProgressUI;
class CTabLayoutUI;
class CTextUI;

class CUpdaterWnd : public CKvtWndBase {
  public:
    static constexpr UINT kProgressTimer = 1121;
    static constexpr UINT kProgressIntervalMs = 1000;
    // Carries a failure code from the worker thread to the window.
    static constexpr UINT kMsgDownloadError = WM_USER + 0x121;

    // Creates the native window at once (hidden, centred over its parent, the
    // layout for the user's language); GetHWND() is null when the layout could
    // not be loaded.
    CUpdaterWnd(HWND parent, const ZipDwCfg& cfg, std::shared_ptr<ZipDownloader> job);
    // Drops the job's callbacks first, so that nothing the job does later
    // reaches this window.
    ~CUpdaterWnd() override;

    const wchar_t* GetWindowClassName() const override { return L"kvt_updater_wnd_class_name"; }
    CDuiString GetSkinFile() override;
    void InitWindow() override;
    void Notify(TNotifyUI& msg) override;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // The job's error callback, on the worker thread: logs the failure and
    // hands the code to the window's thread; returns at once.
    void ErrorNotify(int code);
    // The job's callback for a finished transfer: nothing to do.
    void OnDownloaded();
    // Binds the callbacks, starts the job (unless a run is still going) and the
    // progress timer.
    void StartJob();
    // Shows a percentage (at most 98) on the download page; moves to the finish
    // page once the job has succeeded.
    void ShowProgress(unsigned percent);

    // The caption and the percentage format for a language index.
    static const wchar_t* CaptionForLanguage(int language);
    static const wchar_t* PercentFormatForLanguage(int language);

  private:
    // The window's part of a failure, on the window's thread.
    void ShowFailure(int code);
    void CloseDuringDownload();
    void PrepareRetry();
    void OnProgressTimer();
    void FillNotes(CListUI* list, std::vector<CListTextElementUI*>& elements);

    ZipDwCfg cfg;
    std::shared_ptr<ZipDownloader> job;
    const int language;
    bool downloading = false;
    // The window's handle as the worker thread posts to it; fixed once created.
    HWND self = nullptr;

    CTabLayoutUI* updaterTab = nullptr;
    CButtonUI* closeButton = nullptr;
    CButtonUI* cancelButton = nullptr;
    CButtonUI* updateButton = nullptr;
    CButtonUI* restartButton = nullptr;
    CButtonUI* retryButton = nullptr;
    CProgressUI* downloadProgress = nullptr;
    CLabelUI* downloadPercent = nullptr;
    CControlUI* dp_tipDownload = nullptr;
    CControlUI* dp_tipFailed = nullptr;
    CListUI* up_notesContent = nullptr;
    CListUI* fp_notesContent = nullptr;
    CControlUI* up_versionNumber = nullptr;
    CControlUI* dp_versionNumber = nullptr;
    CControlUI* fp_versionNumber = nullptr;

    // Owned by their lists.
    std::vector<CListTextElementUI*> upNotes;
    std::vector<CListTextElementUI*> fpNotes;
};
