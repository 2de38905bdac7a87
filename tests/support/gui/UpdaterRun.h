// One run of the real updater on a private X server: an install tree with the
// stand-in client, its launcher and a client pipe host, a package on the fault
// server, optionally a window standing for the client's main window; what the
// run did is read back from the log, the pipe record, the install folder and
// the relaunched launcher. Control places come from the skin's own layouts,
// laid out by the window library.
//
// The updater is this tree's, or, once a test program has chosen it, the
// Windows tree's (build-win32) under wine, with the Windows stand-in client
// and pipe host and the language in the wine prefix's registry: the same
// scenarios then check both.
#pragma once
#include <functional>
#include <map>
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

// The contact sheet of a set of screenshots (a row per tag, a column per
// state, "<tag>-<state>.png"), written as contact-sheet.png beside them.
bool WriteContactSheet(const std::vector<std::string>& tags,
                       const std::vector<std::string>& states);

class UpdaterRun {
  public:
    // Language index 0..5, written where the product looks for it.
    explicit UpdaterRun(int language = 1);
    ~UpdaterRun();

    // From now on, runs are of the Windows updater under wine; for a test
    // program's start, before the first run.
    static void UseWindowsUpdater();
    static bool UnderWine();
    // Whether the Windows tree has been built (its updater, wine runner and
    // stand-in client), with this tree's Windows fixtures.
    static bool WindowsTreeBuilt();

    testing_support::Sandbox box;
    dui_test::XServer x;
    // Under wine, xcompmgr on x: Windows always composes its desktop, and
    // without a compositor a layered window's half-transparent shadow shows
    // over black.
    testing_support::Child compositor;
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
    // The default is generous: with many tests at a time on two cores, the chain
    // of a client starting the updater and GTK bringing up its window took more
    // than ten seconds; the wait ends as soon as the window is there.
    unsigned long WaitWindow(const std::string& cls, int timeoutMs = 30000) const;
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
    // What a window with the product's icon offers there: the icon and its
    // common smaller sizes on Linux; the system's large and small icon under wine.
    std::vector<unsigned long> ProductIconWidths() const;
    // Whether the client's window (StartOwner) takes no input while the window
    // is up: on X another program's window cannot be disabled, and the window
    // manager is asked to keep the window modal over it instead; on Windows
    // the client's window itself is disabled.
    bool BlocksOwner(unsigned long xid) const;
    // Another program ends the window: destroys it (an X client; under wine a
    // hook in the window's thread, where alone a window can be destroyed), or
    // asks it to close (the window manager's close; under wine a WM_CLOSE).
    bool DestroyFromOutside(unsigned long xid) const;
    bool CloseFromOutside(unsigned long xid) const;

    bool Click(unsigned long xid, POINT p) const;
    bool Key(unsigned long xid, const std::string& key) const;
    bool Grab(unsigned long xid, dui_test::Picture& out) const;
    // Waits until nearly every pixel of the rectangle looks as the layout draws it.
    bool WaitForLook(unsigned long xid, const SkinLayout& page, RECT r, int timeoutMs = 5000) const;
    // Saves <name>.png in ScreenshotFolder(), as the screen shows the window;
    // under wine, once the compositor shows what the window last drew.
    bool Screenshot(unsigned long xid, const std::string& name) const;
    // build/screenshots/windows, or build/screenshots/win32 under wine.
    static std::string ScreenshotFolder();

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
    std::string ownerOutput;

  private:
    // A program's command line: under wine, through the Windows tree's runner.
    std::vector<std::string> Command(std::vector<std::string> argv) const;
    // The stand-in client (this tree's, or the Windows tree's) as fileName.
    std::string InstallClient(const std::string& folder, const std::string& fileName,
                              const testing_support::StandinSettings& settings);
    // The class of a window found by WaitWindow.
    std::string ClassOf(unsigned long xid) const;
    mutable std::map<unsigned long, std::string> classes_;
    bool composited_ = false;
};

}  // namespace ui_test
