// The product's window runner: the updater window over the client's window,
// modal for a forced update, else shown with the library's message loop.
#include "app/UpdaterApp.h"
#include "config/Log.h"
#include "dui/UIlib.h"
#include "job/zipDownloader.h"
#include "ui/UpdaterWnd.h"

void RunUpdaterWindow(HWND parent, const ZipDwCfg& cfg, std::shared_ptr<ZipDownloader> job) {
    auto window = std::make_unique<CUpdaterWnd>(parent, cfg, std::move(job));
    if (!window->GetHWND()) {
        // Nothing can be shown, so nothing has happened: the client is told
        // nothing and is left running. The cause decides who can mend it: the
        // user's session, or the build's skin.
        switch (window->CreateFailure()) {
            case DuiCreateFailure::NoWindowSystem:
                LOG(ERROR) << "updater window not created: no display to show it on";
                break;
            case DuiCreateFailure::SkinUnreadable:
                LOG(ERROR) << "updater window not created: its skin archive cannot be read";
                break;
            case DuiCreateFailure::LayoutNotBuilt:
                LOG(ERROR) << "updater window not created: its layout cannot be built";
                break;
            case DuiCreateFailure::NoFailure:
                LOG(ERROR) << "updater window not created";
                break;
        }
        return;
    }
    if (cfg.forcedUpdate >= 1) {
        window->ShowModal();
    } else {
        window->ShowWindow(true, true);
        CPaintManagerUI::MessageLoop();
    }
    window.reset();
}
