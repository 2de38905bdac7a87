// One run of the real updater on a private X server: an install tree with the
// stand-in client, its launcher and a client pipe host, a package on the fault
// server, optionally a window standing for the client's main window; what the
// run did is read back from the log, the pipe record, the install folder and
// the relaunched launcher. Control places come from the skin's own layouts,
// laid out by the window library.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dui/UIlib.h"
#include "tests/support/gui/XSession.h"
#include "tests/support/FaultServer.h"
#include "tests/support/Process.h"
#include "tests/support/Sandbox.h"
#include "tests/support/Standin.h"

namespace ui_test {

// The layout of one skin file in a given state of the window, laid out at its
// own size the way the window draws it.
class SkinLayout {
  public:
    // Loads the layout from the product's skin archive (build/skin.zip).
    explicit SkinLayout(const std::wstring& file);
    bool Ok() const { return ok_; }
    // Changes the state as the window would (select a page, hide a control...),
    // then lays it out again.
    void Apply(const std::function<void(CPaintManagerUI&)>& change);
    CControlUI* Find(const wchar_t* name) const { return pm_.FindControl(name); }
    RECT Pos(const wchar_t* name) const;
    POINT Center(const wchar_t* name) const;
    // A point inside the control, away from its centred text.
    POINT Edge(const wchar_t* name) const;
    // The colour drawn at p (0x00RRGGBB over white).
    uint32_t ColourAt(POINT p) const;

  private:
    void Relayout();
    CPaintManagerUI pm_;
    DuiImage image_;
    bool ok_ = false;
};

// The layout file of a window for a language index.
std::wstring SkinFile(const wchar_t* stem, int language);
// Selects the page of the updater's tab.
void SelectPage(CPaintManagerUI& pm, int page);

class UpdaterRun {
  public:
    // Language index 0..5, written where the product looks for it.
    explicit UpdaterRun(int language = 1);
    ~UpdaterRun();

    testing_support::Sandbox box;
    dui_test::XServer x;
    int language;
    std::string clientName;
    std::string updater;
    std::string messages;       // the client pipe's record
    std::string launchStarted;  // what the relaunched launcher recorded

    // Publishes a zip with the given files as www/<name>; returns its MD5.
    std::string Publish(const std::vector<std::pair<std::string, std::string>>& files,
                        const std::string& name = "package.zip");
    // Starts the fault server on the www folder (on port, when given).
    bool Serve(int port = 0);
    // The package URL with fault options ("trickle=1000:50"); ends so that the
    // updater's "?<time>" becomes the value of a last parameter.
    std::string Url(const std::string& options = "", const std::string& name = "package.zip") const;

    // The client (ProgName, stopped by the updater) and its pipe host.
    void StartClient();
    // A window of class "talvorkesmin"; its X id.
    unsigned long StartOwner(bool hidden = false);

    bool Start(const std::vector<std::string>& args);
    // The exit code, or -1 when the updater did not end in time.
    int Wait(int timeoutMs = 15000);

    // The mapped top-level window of that class, waiting up to timeoutMs; 0 if none.
    unsigned long WaitWindow(const std::string& cls, int timeoutMs = 10000) const;
    unsigned long UpdaterWindow() const { return WaitWindow("kvt_updater_wnd_class_name"); }
    bool WindowGone(const std::string& cls, int timeoutMs = 5000) const;
    // The window's title (_NET_WM_NAME, UTF-8).
    std::string Title(unsigned long xid) const;
    // The window's top-left corner on the screen.
    POINT Origin(unsigned long xid) const;
    // The window's WM_TRANSIENT_FOR, or 0.
    unsigned long TransientFor(unsigned long xid) const;
    // Whether the window's _NET_WM_STATE holds the state (e.g. "_NET_WM_STATE_MODAL").
    bool HasWmState(unsigned long xid, const std::string& state) const;
    // The widths of the icon images the window offers (_NET_WM_ICON), largest first.
    std::vector<unsigned long> IconWidths(unsigned long xid) const;

    bool Click(unsigned long xid, POINT p) const;
    bool Key(unsigned long xid, const std::string& key) const;
    bool Grab(unsigned long xid, dui_test::Picture& out) const;
    // Waits until nearly every pixel of the rectangle looks as the layout draws it.
    bool WaitForLook(unsigned long xid, const SkinLayout& page, RECT r, int timeoutMs = 5000) const;
    // Saves build/screenshots/windows/<name>.png.
    bool Screenshot(unsigned long xid, const std::string& name) const;

    std::string Log() const;
    bool WaitForLog(const std::string& text, int timeoutMs = 10000) const;
    std::vector<std::string> PipeMessages() const;
    testing_support::StandinStart Relaunch() const;

    testing_support::Child updaterProcess;
    testing_support::Child pipeHost;
    testing_support::Child client;
    testing_support::Child owner;
    std::unique_ptr<testing_support::FaultServer> server;
    std::string outputFile;
};

}  // namespace ui_test
