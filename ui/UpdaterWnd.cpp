/*
 * Runs the update window through its three pages: release notes, download and finished. The update
 * button opens the second page and starts the job; a timer then polls the job, moves the bar and
 * opens the third page once the job reports success, where the restart button begins the install.
 * Failures reach the window as a posted message, because the job's callback must not touch
 * controls itself. The downloading flag decides whether the close button asks first or quits at
 * once.
 */
#include "ui/UpdaterWnd.h"

#include <cwchar>

#include "client/kvtUtil.h"
#include "config/Log.h"
#include "job/zipDownloader.h"
#include "ui/TipsBoxWnd.h"

namespace {

// WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
constexpr uint32_t kStyle = 0x86000000u;
// WS_EX_WINDOWEDGE
constexpr uint32_t kExStyle = 0x00000100u;
constexpr unsigned kIconId = 101;
// The percentage alone does not show that the download is complete: 995 of 1000 bytes is 99
// percent and is shown as 98. The change of page depends on job->downloadOk.
constexpr unsigned kMaxShownPercent = 98;
const wchar_t kNoteAttributes[] =
    L"enabled=\"false\" maxheight=\"20\" height=\"20\" sepwidth=\"1\"";

// Also gives null when the control exists but is of another type, so the members filled from it
// are tested before use.
template <class T>
T* Find(CPaintManagerUI& pm, const wchar_t* name) {
    return dynamic_cast<T*>(pm.FindControl(name));
}

}  // namespace

// The index has the same meaning as in SkinFileForLanguage, so a new language has to be added in
// both, and in PercentFormatForLanguage too.
const wchar_t* CUpdaterWnd::CaptionForLanguage(int language) {
    switch (language) {
        case 1:
            return L"Update Program";
        case 2:
            return L"\u5347\u7d1a\u7a0b\u5f0f";
        case 3:
            return L"\u30a2\u30c3\u30d7\u30b0\u30ec\u30fc\u30c9\u30d7\u30ed\u30b0\u30e9\u30e0";
        case 4:
            return L"Ch\u01b0\u01a1ng tr\u00ecnh n\u00e2ng c\u1ea5p";
        case 5:
            return L"Upgrade program";
        default:
            return L"\u5347\u7ea7\u7a0b\u5e8f";
    }
}

const wchar_t* CUpdaterWnd::PercentFormatForLanguage(int language) {
    switch (language) {
        case 1:
        case 3:
        case 4:
        case 5:
            return L"%d%%";
        case 2:
            return L"\u4e0b\u8f09%d%%";
        default:
            return L"\u4e0b\u8f7d%d%%";
    }
}

// The language has to be known before Create, since loading the layout asks GetSkinFile, which
// reads it.
CUpdaterWnd::CUpdaterWnd(HWND parent, const ZipDwCfg& config, std::shared_ptr<ZipDownloader> j)
    : cfg(config), job(std::move(j)), language(LanguageIndex()) {
    Create(parent, CaptionForLanguage(language), kStyle, kExStyle);
    // Kept for ErrorNotify, which posts to this handle from the job's callback.
    self = GetHWND();
    if (self)
        SetIcon(kIconId);
}

// The callbacks capture this, and the job is shared and may outlive the window, so they must be
// gone before the members are.
CUpdaterWnd::~CUpdaterWnd() {
    // Waits for a callback that is running right now; it only posts, so the
    // wait is short and never needs this thread.
    if (job)
        job->ClearCallbacks();
}

CDuiString CUpdaterWnd::GetSkinFile() {
    LOG(INFO) << "language: " << language;
    return SkinFileForLanguage(L"UpdaterWnd", language);
}

// Called once for each of the two notes lists, so each has rows of its own. The vector keeps plain
// pointers, and nothing here deletes through them.
void CUpdaterWnd::FillNotes(CListUI* list, std::vector<CListTextElementUI*>& elements) {
    if (!list)
        return;
    for (const std::wstring& line : cfg.releaseNoteLines) {
        auto* element = new CListTextElementUI;
        list->Add(element);
        element->ApplyAttributeList(kNoteAttributes);
        element->SetText(0, line.c_str());
        elements.push_back(element);
    }
}

void CUpdaterWnd::InitWindow() {
    CPaintManagerUI& pm = m_PaintManager;
    updaterTab = Find<CTabLayoutUI>(pm, L"updaterTab");
    closeButton = Find<CButtonUI>(pm, L"closeButton");
    cancelButton = Find<CButtonUI>(pm, L"cancelButton");
    updateButton = Find<CButtonUI>(pm, L"updateButton");
    restartButton = Find<CButtonUI>(pm, L"restartButton");
    retryButton = Find<CButtonUI>(pm, L"retryButton");
    downloadProgress = Find<CProgressUI>(pm, L"downloadProgress");
    downloadPercent = Find<CLabelUI>(pm, L"downloadPercent");
    dp_tipDownload = Find<CControlUI>(pm, L"dp_tipDownload");
    dp_tipFailed = Find<CControlUI>(pm, L"dp_tipFailed");
    up_notesContent = Find<CListUI>(pm, L"up_notesContent");
    fp_notesContent = Find<CListUI>(pm, L"fp_notesContent");
    up_versionNumber = Find<CControlUI>(pm, L"up_versionNumber");
    dp_versionNumber = Find<CControlUI>(pm, L"dp_versionNumber");
    fp_versionNumber = Find<CControlUI>(pm, L"fp_versionNumber");

    if (updaterTab)
        updaterTab->SelectItem(0);
    // Only values above 0 force the update; 0 and negative ones leave both buttons in place.
    if (cfg.forcedUpdate > 0) {
        if (closeButton)
            closeButton->SetVisible(false);
        if (cancelButton)
            cancelButton->SetVisible(false);
        // The one remaining button in the middle.
        if (updateButton)
            updateButton->SetPadding(180, 18, 0, 0);
    }
    FillNotes(up_notesContent, upNotes);
    FillNotes(fp_notesContent, fpNotes);
    for (CControlUI* version : {up_versionNumber, dp_versionNumber, fp_versionNumber}) {
        if (version)
            version->SetText(cfg.newVersion.c_str());
    }
}

void CUpdaterWnd::Notify(TNotifyUI& msg) {
    if (msg.sType != L"click" || !msg.pSender)
        return;
    CDuiString name = msg.pSender->GetName();
    if (name == L"cancelButton") {
        downloading = false;
        PostQuitMessage(0);
    } else if (name == L"closeButton") {
        if (downloading) {
            CloseDuringDownload();
        } else {
            PostQuitMessage(0);
        }
    } else if (name == L"updateButton") {
        if (updaterTab)
            updaterTab->SelectItem(1);
        StartJob();
        downloading = true;
    } else if (name == L"retryButton") {
        PrepareRetry();
        StartJob();
        downloading = true;
    } else if (name == L"restartButton") {
        if (job)
            job->DoInstall();
        PostQuitMessage(0);
    }
}

// The download rests while the question is open. Any answer but kStop resumes it; kStop ends the
// job before the message loop is told to quit.
void CUpdaterWnd::CloseDuringDownload() {
    if (job && job->engine)
        job->engine->PauseDownload(true);
    int result;
    {
        CTipsBoxWnd box(GetHWND());
        // A box that cannot be shown answers -1, which counts as continue.
        result = box.ShowModal();
    }
    if (result == CTipsBoxWnd::kStop) {
        downloading = false;
        if (job)
            job->StopByUser();
        PostQuitMessage(0);
    } else if (job && job->engine) {
        job->engine->PauseDownload(false);
    }
}

// Undoes what ShowFailure changed on the download page. In a forced update the close button, shown
// after the failure, is hidden again.
void CUpdaterWnd::PrepareRetry() {
    if (cfg.forcedUpdate > 0 && closeButton)
        closeButton->SetVisible(false);
    if (dp_tipDownload && dp_tipFailed) {
        dp_tipDownload->SetVisible(true);
        dp_tipFailed->SetVisible(false);
    }
    if (downloadProgress) {
        downloadProgress->SetValue(0);
        downloadProgress->SetText(L"");
        downloadProgress->SetVisible(true);
    }
    if (downloadPercent)
        downloadPercent->SetVisible(true);
    if (retryButton)
        retryButton->SetVisible(false);
}

void CUpdaterWnd::StartJob() {
    if (!job)
        return;
    // The callbacks are set before Start so that an early failure is not missed. A retry passes
    // here again, which also restarts the timer that ShowFailure stopped.
    job->SetCallbacks([this](int32_t code) { ErrorNotify(code); }, [this] { OnDownloaded(); });
    job->Start();
    SetTimer(kProgressTimer, kProgressIntervalMs);
}

// Nothing to do here: the next timer tick finds downloadOk set, and ShowProgress changes the page
// on the window's own thread.
void CUpdaterWnd::OnDownloaded() {}

// Runs outside the window's thread, so it only logs and posts. Widening through intptr_t keeps the
// sign: -5 goes into wParam and comes out as -5 in HandleMessage.
void CUpdaterWnd::ErrorNotify(int code) {
    LOG(INFO) << "download err, code: " << code << " strerr: " << DownloadErrorText(code);
    ::PostMessage(self, kMsgDownloadError, static_cast<WPARAM>(static_cast<intptr_t>(code)), 0);
}

void CUpdaterWnd::ShowFailure(int code) {
    (void)code;
    KillTimer(kProgressTimer);
    downloading = false;
    if (dp_tipDownload && dp_tipFailed) {
        dp_tipDownload->SetVisible(false);
        dp_tipFailed->SetVisible(true);
    }
    if (downloadProgress)
        downloadProgress->SetVisible(false);
    if (downloadPercent) {
        downloadPercent->SetVisible(false);
        downloadPercent->SetPadding(0, 0, 0, 0);
    }
    if (retryButton)
        retryButton->SetVisible(true);
    // Shown even in a forced update, so the user can leave after a failure.
    if (closeButton)
        closeButton->SetVisible(true);
}

void CUpdaterWnd::OnProgressTimer() {
    if (!job)
        return;
    DownloadInfo info = job->GetDownloadInfo();
    int64_t percent = 0;
    // A total of 0 means no size to divide by, so 0 is shown. Multiplying first keeps the
    // fraction: 3 of 8 bytes gives 300 / 8 = 37, where dividing first would give 0.
    if (info.totalSize != 0)
        percent = info.downloadedSize * 100 / info.totalSize;
    if (percent < 0)
        percent = 0;
    ShowProgress(percent > kMaxShownPercent ? kMaxShownPercent : static_cast<unsigned>(percent));
}

void CUpdaterWnd::ShowProgress(unsigned percent) {
    unsigned value = percent > kMaxShownPercent ? kMaxShownPercent : percent;
    wchar_t text[260];
    swprintf(text, sizeof text / sizeof text[0], PercentFormatForLanguage(language),
             static_cast<int>(value));
    if (downloadProgress)
        downloadProgress->SetValue(static_cast<int>(value));
    if (downloadPercent) {
        downloadPercent->SetText(text);
        int width = downloadProgress ? downloadProgress->GetFixedWidth() : 0;
        // Moves the text along with the bar: with a width of 412 and a value of 50, the left
        // padding is 400 / 100 * 50 = 200.
        downloadPercent->SetPadding(static_cast<int>((width - 12) / 100.0 * value), 0, 0, 0);
    }
    // Tested after drawing, on each tick. The timer stops here, so the page is changed once per
    // download.
    if (job && job->downloadOk) {
        KillTimer(kProgressTimer);
        downloading = false;
        if (updaterTab)
            updaterTab->SelectItem(2);
    }
}

LRESULT CUpdaterWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CLOSE:
            // Escape, Enter or the system: the update ends here, and the client
            // hears that it did not happen.
            kvt::WritePipeBuf(kvt::ClientPipeName(), L"msg1:0");
            PostQuitMessage(0);
            return 1;
        case WM_QUIT:
            PostQuitMessage(0);
            return 0;
        case WM_NCLBUTTONDBLCLK:
            return 0;
        case kMsgDownloadError:
            ShowFailure(static_cast<int>(static_cast<intptr_t>(wParam)));
            return 0;
        case WM_TIMER:
            // Other timers, and this one afterwards, still go on to the base class.
            if (wParam == kProgressTimer)
                OnProgressTimer();
            break;
        default:
            break;
    }
    return CKvtWndBase::HandleMessage(msg, wParam, lParam);
}
