#include "tests/support/gui/UpdaterRun.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cairo.h>

#include <cstdlib>
#include <sstream>

#include "download/MD5.h"
#include "tests/support/gui/ContactSheet.h"
#include "tests/support/zip/ZipMaker.h"

using namespace testing_support;

namespace ui_test {

namespace {

using dui_test::XConnection;

// The index is the language number; the captions in WineTitleOf and the suffixes in SkinFile
// follow the same order and must change together with this list.
const char* const kLanguageTexts[] = {"zh-CN", "en-US", "zh-HK", "ja-JP", "vi-VN", "id-ID"};

const char kUpdaterClass[] = "kvt_updater_wnd_class_name";
const char kBoxClass[] = "kvt_updater_tips_wnd_class_name";

bool g_underWine = false;

std::string WindowsTree() {
    return SourceDir() + "/build-win32";
}

std::string WineRunner() {
    return WindowsTree() + "/wine-run";
}

// A path of this side as a Windows program under wine names it: drive Z: is
// the root of the file system.
std::string WinePath(const std::string& path) {
    // "/tmp/a" becomes "Z:\tmp\a"; the path must be absolute, or it would depend on the drive's
    // current folder.
    std::string out = "Z:" + path;
    for (char& c : out) {
        if (c == '/')
            c = '\\';
    }
    return out;
}

// Wine names every window of a program after the program (WM_CLASS
// "updater.exe"): there the windows are told apart by their captions.
std::string WineTitleOf(const std::string& cls, int language) {
    static const char* const kCaptions[] = {"升级程序",
                                            "Update Program",
                                            "升級程式",
                                            "アップグレードプログラム",
                                            "Chương trình nâng cấp",
                                            "Upgrade program"};
    // A number outside 0 to 5 falls back to the first caption, as the constructor falls back to
    // the first language text, so the expected caption and the configured language agree.
    if (cls == kUpdaterClass)
        return kCaptions[language >= 0 && language <= 5 ? language : 0];
    if (cls == kBoxClass)
        return "Talvorkesmin提示";
    return cls == "talvorkesmin" ? "Client" : cls;
}

// Xlib's default handler ends the process on a protocol error, and a window of the updater may
// vanish between being found and being asked about.
int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

std::string TitleOf(Display* dpy, Window w) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length counts units of four bytes, so up to 4096 bytes of title are read. A missing
    // property, or one of a type other than UTF8_STRING, gives an empty title.
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(dpy, "UTF8_STRING", False), &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

// Whether the window is the one named: by its WM_CLASS class, or under wine
// by its caption (WineTitleOf).
bool IsNamed(Display* dpy, Window w, const std::string& name) {
    if (g_underWine)
        return TitleOf(dpy, w) == name;
    XClassHint hint{nullptr, nullptr};
    if (!XGetClassHint(dpy, w, &hint))
        return false;
    // WM_CLASS holds an instance name and a class name; the class alone is compared, but Xlib
    // allocated both and both are freed here.
    bool match = hint.res_class && name == hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return match;
}

// Looks at direct children of the root window only, and returns the first viewable one with that
// name, or 0. A connection is opened per call, so the callers can simply poll it.
unsigned long FindMapped(const std::string& display, const std::string& name) {
    XConnection c(display);
    if (!c.dpy)
        return 0;
    auto old = XSetErrorHandler(&IgnoreErrors);
    Window root = DefaultRootWindow(c.dpy), parent, *children = nullptr;
    unsigned n = 0;
    unsigned long found = 0;
    if (XQueryTree(c.dpy, root, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) {
            XWindowAttributes attrs;
            if (XGetWindowAttributes(c.dpy, children[i], &attrs) && attrs.map_state == IsViewable &&
                IsNamed(c.dpy, children[i], name))
                found = children[i];
        }
        XFree(children);
    }
    // Errors arrive asynchronously: the sync brings in those still under way while IgnoreErrors is
    // installed. Restoring the old handler first could let a late one end the test program.
    XSync(c.dpy, False);
    XSetErrorHandler(old);
    return found;
}

std::string SkinArchive() {
    return ReadFile(BinDir() + "/../skin.zip");
}

// Compares the three colour channels and ignores the top byte. Each may differ by 12: 0x80 matches
// 0x8C but not 0x8D.
bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift <= 16; shift += 8) {
        int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d < -12 || d > 12)
            return false;
    }
    return true;
}

// Whether the picture shows the rectangle as the layout draws it. This tree
// draws it with the same engine: nearly every pixel. Under wine the images
// are the same but the text is set by another engine and may sit a pixel off:
// three quarters of the pixels, and nearly all of the top and bottom fifths,
// above and below the vertically centred text.
bool LooksLike(const dui_test::Picture& pic, const SkinLayout& page, RECT r) {
    // A rectangle 40 pixels high gets bands of 8 rows at the top and bottom; one 7 high would get
    // 1, so the minimum of 2 applies.
    const int band = std::max(2, static_cast<int>(r.bottom - r.top) / 5);
    long same = 0, all = 0, edgeSame = 0, edgeAll = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            POINT p;
            p.x = x;
            p.y = y;
            bool near = Near(pic.At(x, y), page.ColourAt(p));
            same += near;
            ++all;
            if (y < r.top + band || y >= r.bottom - band) {
                edgeSame += near;
                ++edgeAll;
            }
        }
    }
    // Multiplying instead of dividing keeps this in whole numbers: of 1000 pixels, 950 must match
    // here and 750 under wine. An empty rectangle would pass as 0 >= 0, which is why WaitForLook
    // checks its size first.
    if (!g_underWine)
        return same * 100 >= all * 95;
    return same * 100 >= all * 75 && edgeSame * 100 >= edgeAll * 95;
}

// The screen under the window into screen, and when own is given the
// window's own pixels there with their alpha (0xAARRGGBB; opaque throughout
// for a window without alpha).
bool ScreenOf(const std::string& display, unsigned long xid, dui_test::Picture& screen,
              dui_test::Picture* own) {
    // Emptied first so that a width of 0 afterwards means no screen picture was taken; Screenshot
    // stops its polling on that.
    screen = dui_test::Picture();
    XConnection c(display);
    if (!c.dpy)
        return false;
    auto old = XSetErrorHandler(&IgnoreErrors);
    XWindowAttributes attrs;
    int left = 0, top = 0;
    Window child;
    XImage* image = nullptr;
    XImage* ownImage = nullptr;
    if (XGetWindowAttributes(c.dpy, xid, &attrs) &&
        XTranslateCoordinates(c.dpy, xid, DefaultRootWindow(c.dpy), 0, 0, &left, &top, &child)) {
        // Reading the root window instead of the window itself captures what is visible there,
        // other windows and the compositor's work included. A rectangle reaching past the screen
        // is an X error and leaves image null.
        image = XGetImage(c.dpy, DefaultRootWindow(c.dpy), left, top, unsigned(attrs.width),
                          unsigned(attrs.height), AllPlanes, ZPixmap);
        if (own && attrs.map_state == IsViewable)
            ownImage = XGetImage(c.dpy, xid, 0, 0, unsigned(attrs.width), unsigned(attrs.height),
                                 AllPlanes, ZPixmap);
    }
    XSync(c.dpy, False);
    XSetErrorHandler(old);
    // Converts one XImage and frees it, so each image may be passed once. Screen pixels get a top
    // byte of 0; the window's own keep their alpha at depth 32 and get 0xFF otherwise, the form
    // ShowsOpaquePixels expects.
    auto copy = [&](XImage* from, dui_test::Picture& to, uint32_t mask, uint32_t add) {
        to.width = attrs.width;
        to.height = attrs.height;
        to.rgb.resize(size_t(to.width) * to.height);
        for (int j = 0; j < to.height; ++j) {
            for (int i = 0; i < to.width; ++i)
                to.rgb[size_t(j) * to.width + i] = (XGetPixel(from, i, j) & mask) | add;
        }
        XDestroyImage(from);
    };
    if (image)
        copy(image, screen, 0xFFFFFF, 0);
    if (ownImage)
        copy(ownImage, *own, attrs.depth == 32 ? 0xFFFFFFFF : 0xFFFFFF,
             attrs.depth == 32 ? 0 : 0xFF000000);
    return image && (!own || ownImage);
}

// Whether every opaque pixel of the window's own picture is on the screen as it is.
bool ShowsOpaquePixels(const dui_test::Picture& screen, const dui_test::Picture& own) {
    if (screen.width != own.width || screen.height != own.height)
        return false;
    // Pixels that are not fully opaque are skipped: the compositor blends them with whatever lies
    // beneath, so their screen colour differs from their own.
    for (size_t i = 0; i < own.rgb.size(); ++i) {
        if (own.rgb[i] >> 24 == 0xFF && (own.rgb[i] & 0xFFFFFF) != screen.rgb[i])
            return false;
    }
    return true;
}

}  // namespace

// Makes a row per tag and a column per state from the files "<tag>-<state>.png" in the screenshot
// folder, so it belongs after the Screenshot calls that write them.
bool WriteContactSheet(const std::vector<std::string>& tags,
                       const std::vector<std::string>& states) {
    const std::string dir = UpdaterRun::ScreenshotFolder();
    std::vector<std::vector<dui_test::SheetCell>> cells(tags.size());
    for (size_t row = 0; row < tags.size(); ++row) {
        for (const std::string& state : states) {
            const std::string name = tags[row] + "-" + state;
            // For a file it cannot read, cairo returns a surface in an error state, not null,
            // hence the status check.
            cairo_surface_t* shot =
                cairo_image_surface_create_from_png((dir + "/" + name + ".png").c_str());
            if (cairo_surface_status(shot) != CAIRO_STATUS_SUCCESS) {
                // A state this run did not reach: its cell stays empty.
                cairo_surface_destroy(shot);
                shot = nullptr;
            }
            cells[row].push_back({name, shot});
        }
    }
    bool ok = dui_test::WriteContactSheet(cells, dir + "/contact-sheet.png");
    // The cells do not own their pictures, and the sheet needs them while it is painted, so they
    // are released only now.
    for (const auto& row : cells) {
        for (const dui_test::SheetCell& cell : row) {
            if (cell.picture)
                cairo_surface_destroy(cell.picture);
        }
    }
    return ok;
}

// Stem "a" with language 2 gives "a_hk.xml"; language 0 and numbers out of range give "a.xml".
std::wstring SkinFile(const wchar_t* stem, int language) {
    static const wchar_t* const kSuffix[] = {L"", L"_en", L"_hk", L"_ja", L"_vi", L"_id"};
    return std::wstring(stem) + (language >= 1 && language <= 5 ? kSuffix[language] : L"") +
           L".xml";
}

// Does nothing when the skin has no such tab control. On a SkinLayout it should run inside Apply,
// so that the image is rendered again afterwards.
void SelectPage(CPaintManagerUI& pm, int page) {
    if (auto* tab = dynamic_cast<CTabLayoutUI*>(pm.FindControl(L"updaterTab")))
        tab->SelectItem(page);
}

SkinLayout::SkinLayout(const std::wstring& file) {
    // The archive is read once and lives as long as the process: the library
    // keeps a pointer to it.
    static const std::string archive = SkinArchive();
    if (archive.empty())
        return;
    CPaintManagerUI::SetResourceZip(archive.data(), archive.size());
    ok_ = pm_.LoadSkin(file.c_str());
    if (!ok_)
        return;
    // The skin's own initial size becomes the client size, so that positions and pixels here can
    // be compared with a window opened at that size.
    SIZE size = pm_.GetInitSize();
    pm_.SetClientSize(size.cx, size.cy);
    Relayout();
}

// Changes to the controls go through here because ColourAt reads the image of the last Relayout; a
// control changed in another way would leave that image stale.
void SkinLayout::Apply(const std::function<void(CPaintManagerUI&)>& change) {
    change(pm_);
    Relayout();
}

void SkinLayout::Relayout() {
    pm_.NeedUpdate();
    pm_.Render(image_);
}

// An unknown name gives an empty rectangle at 0,0: Center then returns 0,0, and WaitForLook cannot
// succeed with it.
RECT SkinLayout::Pos(const wchar_t* name) const {
    CControlUI* c = Find(name);
    return c ? c->GetPos() : RECT();
}

POINT SkinLayout::Center(const wchar_t* name) const {
    RECT r = Pos(name);
    POINT p;
    p.x = (r.left + r.right) / 2;
    p.y = (r.top + r.bottom) / 2;
    return p;
}

// Gives a point 6 pixels inside the left edge at half height: left 100, top 40, bottom 60 gives
// 106,50.
POINT SkinLayout::Edge(const wchar_t* name) const {
    RECT r = Pos(name);
    POINT p;
    p.x = r.left + 6;
    p.y = (r.top + r.bottom) / 2;
    return p;
}

uint32_t SkinLayout::ColourAt(POINT p) const {
    uint32_t argb = image_.At(p.x, p.y);
    // Premultiplied over white, as the window draws without a compositor.
    uint32_t a = argb >> 24, out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        // A premultiplied channel is at most its alpha, so the sum stays within 255: channel 0x40
        // at alpha 0x80 gives 0x40 + 0x7F = 0xBF, and a fully transparent pixel gives white.
        uint32_t c = (argb >> shift) & 0xFF;
        out |= ((c + (255 - a)) & 0xFF) << shift;
    }
    return out;
}

void UpdaterRun::UseWindowsUpdater() {
    g_underWine = true;
}

bool UpdaterRun::UnderWine() {
    return g_underWine;
}

// The runner is started directly and so must be executable; the .exe files are read, copied or
// handed to it, so being readable is enough.
bool UpdaterRun::WindowsTreeBuilt() {
    return access((WindowsTree() + "/bin/updater.exe").c_str(), R_OK) == 0 &&
           access(WineRunner().c_str(), X_OK) == 0 &&
           access((WindowsTree() + "/bin/standin-client.exe").c_str(), R_OK) == 0 &&
           access((BinDir() + "/win32-command-line.exe").c_str(), R_OK) == 0;
}

UpdaterRun::UpdaterRun(int lang) : language(lang) {
    const char* languageText = kLanguageTexts[language >= 0 && language <= 5 ? language : 0];
    // The process id keeps test programs running side by side apart, in the client's name and in
    // the registry key made from it: process 4321 gets client-4321.exe and the key client-4321.
    clientName = "client-" + std::to_string(getpid()) + ".exe";
    const std::string config =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Product><ProgName>" + clientName +
        "</ProgName><CacheName>shop</CacheName><LaunchName>launch.exe</LaunchName></Product>\n";
    const std::string clientKey = clientName.substr(0, clientName.size() - 4);
    // The desktop has to be shared before the compositor starts; if either step fails, composited_
    // is false and Screenshot declines to take pictures.
    if (g_underWine)
        composited_ =
            x.ShareDesktopWithCompositor() && dui_test::StartCompositor(x.Display(), compositor);
    if (g_underWine) {
        const std::string folder = box.Path("P/ver2/Updater");
        MakeFolders(folder);
        for (const char* f : {"updater.exe", "dui.dll", "unzip.dll"})
            WriteFile(folder + "/" + f, ReadFile(WindowsTree() + "/bin/" + f), 0755);
        WriteFile(folder + "/ProductConfig.xml", config);
        updater = folder + "/updater.exe";
        // The client's key is this test program's own: set once per language.
        static std::string languageSet;
        // Running reg through wine is slow, so a further run in the same language skips it. A
        // failed call is not remembered, and the next run tries again.
        if (languageSet != languageText) {
            RunResult r = RunProgram(
                {WineRunner(), "reg", "add", "HKCU\\SOFTWARE\\" + clientKey + "\\Language", "/ve",
                 "/t", "REG_SZ", "/d", languageText, "/f"},
                60000);
            if (r.finished && r.exitCode == 0)
                languageSet = languageText;
        }
    } else {
        updater = box.InstallUpdater(config);
        // Outside wine the registry is a folder tree in the sandbox's configuration folder, where
        // the file "@" holds a key's default value, the one reg sets with /ve.
        std::string key =
            box.Path("config/kvt/registry/HKEY_CURRENT_USER/SOFTWARE/" + clientKey + "/Language");
        MakeFolders(key);
        WriteFile(key + "/@", languageText);
    }
    messages = box.Path("messages.txt");
    launchStarted = box.Path("launch-started");
    outputFile = box.Path("updater-output.txt");
    ownerOutput = box.Path("owner-output.txt");
    // Stands in for the program named as LaunchName in the configuration; Relaunch reads the start
    // record it leaves at launchStarted.
    InstallClient("P/ver2", "launch.exe", {{"started", launchStarted}, {"exit_after_ms", "100"}});
    std::string status = box.Path("host-status");
    std::string host =
        InstallClient("host", g_underWine ? "pipe-host.exe" : "pipe-host",
                      {{"pipe", "LU_launch.exe"}, {"messages", messages}, {"status", status}});
    pipeHost.Start(Command({host}));
    // The host must be serving its pipe before a test starts the updater, or an early message
    // would find nobody to receive it.
    WaitFor([&] { return ReadFile(status).find("serving") != std::string::npos; }, 15000);
    MakeFolders(box.Path("www"));
}

// Puts the wine runner in front when needed: {"a", "b"} becomes {runner, "a", "b"}. Paths are not
// rewritten here; a caller whose program reads a Windows path converts it with WinePath.
std::vector<std::string> UpdaterRun::Command(std::vector<std::string> argv) const {
    if (g_underWine)
        argv.insert(argv.begin(), WineRunner());
    return argv;
}

std::string UpdaterRun::InstallClient(const std::string& folder, const std::string& fileName,
                                      const StandinSettings& settings) {
    if (!g_underWine)
        return InstallStandin(box, folder, fileName, settings);
    // The Windows stand-in reads the same settings, with its paths in the
    // form a Windows program opens.
    MakeFolders(box.Path(folder));
    std::string exe = box.Path(folder + "/" + fileName);
    WriteFile(exe, ReadFile(WindowsTree() + "/bin/standin-client.exe"), 0755);
    std::string text;
    for (const auto& kv : settings) {
        // These keys hold paths: "started=/tmp/s" is written as "started=Z:\tmp\s", while a pipe
        // name passes unchanged. A new setting that holds a path has to be added here.
        bool path = kv.first == "started" || kv.first == "messages" || kv.first == "status";
        text += kv.first + "=" + (path ? WinePath(kv.second) : kv.second) + "\n";
    }
    WriteFile(exe + ".standin", text);
    return exe;
}

// This body runs before the members are destroyed, so the updater ends while its server, pipe host
// and sandbox still exist. The other child processes are ended by their own destructors.
UpdaterRun::~UpdaterRun() {
    if (updaterProcess.pid() > 0 && updaterProcess.Running())
        updaterProcess.Kill();
}

// Writes the files as one archive into the served folder, in the order given, and returns the MD5
// text of the finished archive as it lies on disk.
std::string UpdaterRun::Publish(const std::vector<std::pair<std::string, std::string>>& files,
                                const std::string& name) {
    std::vector<ZipEntry> entries;
    for (const auto& f : files)
        entries.push_back(ZipEntry::File(f.first, f.second));
    std::string path = box.Path("www/" + name);
    MakeZip(path, entries);
    MD5_CTX md5;
    std::string digest;
    (void)md5.GetFileMD5(digest, path);
    return digest;
}

bool UpdaterRun::Serve(int port) {
    // The assignment destroys an earlier server before the new one starts, so a test can serve
    // again on the same port.
    server = std::make_unique<FaultServer>(box.Path("www"), box.Path("fault"));
    return server->Start(port);
}

std::string UpdaterRun::Url(const std::string& options, const std::string& name) const {
    // The query ends in "t=", so anything appended to the address becomes the value of t and
    // leaves the options alone: "a=1" gives "?a=1&t=". Without a server the address is empty.
    std::string query = options.empty() ? "t=" : options + "&t=";
    return server ? server->Url(name + "?" + query) : std::string();
}

void UpdaterRun::StartClient() {
    const std::string started = box.Path("client-started");
    std::string exe = InstallClient("P/ver2", clientName, {{"started", started}});
    client.Start(Command({exe}));
    // The updater finds it only once it runs (seconds under wine).
    WaitFor([&] { return FileExists(started); }, g_underWine ? 30000 : 5000);
}

// Returns the window id that the owner program prints, or 0 when it did not start or printed none
// in time. Its output file is also what BlocksOwner reads under wine.
unsigned long UpdaterRun::StartOwner(bool hidden) {
    std::vector<std::string> argv =
        Command({BinDir() + (g_underWine ? "/win32-owner-window.exe" : "/owner-window")});
    if (hidden)
        argv.push_back("--hidden");
    if (!owner.Start(argv, "", ownerOutput, {"DISPLAY=" + x.Display()}))
        return 0;
    unsigned long xid = 0;
    WaitFor(
        [&] {
            std::string text = ReadFile(ownerOutput);
            // The file may be read while a line is still being written; waiting for the line end
            // keeps a partly written number from being taken for the id.
            if (text.rfind("xid ", 0) != 0 || text.find('\n') == std::string::npos)
                return false;
            xid = std::stoul(text.substr(4));
            return true;
        },
        g_underWine ? 30000 : 5000);
    return xid;
}

bool UpdaterRun::Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv{updater};
    argv.insert(argv.end(), args.begin(), args.end());
    if (g_underWine) {
        // The command line a client writes: a -key=value whose value holds a
        // blank as -key="value" (the updater takes the line as it stands, and
        // wine would quote each whole argument instead).
        std::string line = "\"" + WinePath(updater) + "\"";
        for (const std::string& a : args) {
            // With a blank in the value, -dir=/a b becomes -dir="/a b". An argument without a
            // leading dash, an equals sign or a blank goes in as it is, and so does one that
            // already has quotes.
            size_t eq = a.find('=');
            bool quote = a.rfind("-", 0) == 0 && eq != std::string::npos &&
                         a.find(' ') != std::string::npos && a.find('"') == std::string::npos;
            line += " " + (quote ? a.substr(0, eq + 1) + "\"" + a.substr(eq + 1) + "\"" : a);
        }
        // The line travels in a file so that no program on the way splits or quotes it again
        // before win32-command-line.exe reads it.
        const std::string file = box.Path("command-line.txt");
        WriteFile(file, line);
        argv = Command({BinDir() + "/win32-command-line.exe", WinePath(file)});
    }
    // Under the sanitizers, the font stack's own findings are not the updater's.
    auto options = [](const char* name, const char* file) {
        const char* set = std::getenv(name);
        return std::string(name) + "=" + (set ? set : "") + " suppressions=" + SourceDir() +
               "/tests/support/gui/" + file;
    };
    return updaterProcess.Start(
        argv, "", outputFile,
        {"DISPLAY=" + x.Display(), "NO_AT_BRIDGE=1", options("TSAN_OPTIONS", "tsan.supp"),
         options("LSAN_OPTIONS", "lsan.supp")});
}

// -1 means the time ran out; the updater then keeps running and can be waited for again.
int UpdaterRun::Wait(int timeoutMs) {
    if (!updaterProcess.Wait(timeoutMs))
        return -1;
    return updaterProcess.exitCode();
}

unsigned long UpdaterRun::WaitWindow(const std::string& cls, int timeoutMs) const {
    const std::string wanted = g_underWine ? WineTitleOf(cls, language) : cls;
    // A program's first window under wine takes seconds more.
    if (g_underWine && timeoutMs > 0)
        timeoutMs *= 3;
    unsigned long xid = 0;
    WaitFor([&] { return (xid = FindMapped(x.Display(), wanted)) != 0; }, timeoutMs);
    // Remembers the class the window was asked for by, because the closer program under wine is
    // given a class and not an X id. ClassOf is empty for ids that did not come from here.
    if (xid)
        classes_[xid] = cls;
    return xid;
}

// A window that is merely unmapped counts as gone too, while another mapped window of the same
// name keeps this waiting.
bool UpdaterRun::WindowGone(const std::string& cls, int timeoutMs) const {
    const std::string wanted = g_underWine ? WineTitleOf(cls, language) : cls;
    return WaitFor([&] { return FindMapped(x.Display(), wanted) == 0; }, timeoutMs);
}

std::string UpdaterRun::ClassOf(unsigned long xid) const {
    auto it = classes_.find(xid);
    return it == classes_.end() ? std::string() : it->second;
}

std::string UpdaterRun::Title(unsigned long xid) const {
    XConnection c(x.Display());
    return c.dpy ? TitleOf(c.dpy, xid) : std::string();
}

// Translates the window's own corner to root coordinates, which stays right if the window sits
// inside another one; -1,-1 stands for no answer.
POINT UpdaterRun::Origin(unsigned long xid) const {
    POINT p;
    p.x = p.y = -1;
    XConnection c(x.Display());
    Window child;
    int left = 0, top = 0;
    if (c.dpy &&
        XTranslateCoordinates(c.dpy, xid, DefaultRootWindow(c.dpy), 0, 0, &left, &top, &child)) {
        p.x = left;
        p.y = top;
    }
    return p;
}

unsigned long UpdaterRun::TransientFor(unsigned long xid) const {
    XConnection c(x.Display());
    Window owner = 0;
    if (!c.dpy || !XGetTransientForHint(c.dpy, xid, &owner))
        return 0;
    return owner;
}

bool UpdaterRun::HasWmState(unsigned long xid, const std::string& state) const {
    XConnection c(x.Display());
    if (!c.dpy)
        return false;
    const Atom wanted = XInternAtom(c.dpy, state.c_str(), False);
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A window that is gone has no state.
    auto old = XSetErrorHandler(&IgnoreErrors);
    int got = XGetWindowProperty(c.dpy, xid, XInternAtom(c.dpy, "_NET_WM_STATE", False), 0, 64,
                                 False, XA_ATOM, &type, &format, &count, &after, &data);
    XSync(c.dpy, False);
    XSetErrorHandler(old);
    if (got != Success)
        return false;
    bool found = false;
    // Xlib hands over 32-bit properties as an array of long, even where long has 64 bits, so the
    // data can be read as Atom values directly.
    if (data && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
            found = found || atoms[i] == wanted;
    }
    if (data)
        XFree(data);
    return found;
}

std::vector<unsigned long> UpdaterRun::IconWidths(unsigned long xid) const {
    std::vector<unsigned long> widths;
    XConnection c(x.Display());
    if (!c.dpy)
        return widths;
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The limit is about a million units, far above the 90190 that square images of 256, 128, 64,
    // 48, 32, 24 and 16 take with their sizes.
    if (XGetWindowProperty(c.dpy, xid, XInternAtom(c.dpy, "_NET_WM_ICON", False), 0, 1 << 20, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) != Success)
        return widths;
    if (data) {
        // Width, height and the pixels of each image, one after the other.
        const auto* v = reinterpret_cast<const unsigned long*>(data);
        // A 16 by 16 image takes 2 + 256 entries. Testing i + 2 <= count first keeps the unsigned
        // subtraction from wrapping, and an image whose pixels were cut off ends the list
        // uncounted.
        for (unsigned long i = 0; i + 2 <= count && v[i] * v[i + 1] <= count - i - 2;
             i += 2 + v[i] * v[i + 1])
            widths.push_back(v[i]);
        XFree(data);
    }
    return widths;
}

std::vector<unsigned long> UpdaterRun::ProductIconWidths() const {
    if (g_underWine)
        return {32, 16};
    return {256, 128, 64, 48, 32, 24, 16};
}

bool UpdaterRun::BlocksOwner(unsigned long xid) const {
    if (!g_underWine)
        return HasWmState(xid, "_NET_WM_STATE_MODAL");
    // The client's window says each time it is disabled or enabled again.
    std::string text = ReadFile(ownerOutput);
    // The latest line decides: "enabled 0" followed by "enabled 1" means the owner is usable
    // again. Without such a line it was not blocked.
    size_t last = text.rfind("enabled ");
    return last != std::string::npos && text.compare(last, 9, "enabled 0") == 0;
}

bool UpdaterRun::DestroyFromOutside(unsigned long xid) const {
    // xdotool's windowclose destroys the window without asking its program; CloseFromOutside sends
    // a request that the program may handle or decline.
    if (!g_underWine)
        return dui_test::XdoOn(x.Display(), {"windowclose", std::to_string(xid)});
    RunResult r = RunProgram(
        Command({BinDir() + "/win32-window-closer.exe", "--destroy", ClassOf(xid)}), 30000);
    return r.finished && r.exitCode == 0;
}

bool UpdaterRun::CloseFromOutside(unsigned long xid) const {
    if (g_underWine) {
        RunResult r = RunProgram(
            Command({BinDir() + "/win32-window-closer.exe", "--close", ClassOf(xid)}), 30000);
        return r.finished && r.exitCode == 0;
    }
    // What a window manager sends for its close button.
    XConnection c(x.Display());
    if (!c.dpy)
        return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = xid;
    e.xclient.message_type = XInternAtom(c.dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(c.dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. Success says
    // that it was sent, not that the window closed.
    bool sent = XSendEvent(c.dpy, xid, False, NoEventMask, &e) != 0;
    XSync(c.dpy, False);
    return sent;
}

bool UpdaterRun::Click(unsigned long xid, POINT p) const {
    // A pixel aside first: xdotool waits forever for a move to where the
    // pointer is already (after a key closed the window that was clicked).
    const std::string w = std::to_string(xid);
    return dui_test::XdoOn(x.Display(), {"mousemove", "--window", w, std::to_string(p.x + 1),
                                         std::to_string(p.y), "mousemove", "--sync", "--window", w,
                                         std::to_string(p.x), std::to_string(p.y), "click", "1"});
}

bool UpdaterRun::Key(unsigned long xid, const std::string& key) const {
    // The key is sent to whichever window has the focus, so the focus change must be complete
    // first; --sync waits for it.
    return dui_test::XdoOn(x.Display(), {"windowfocus", "--sync", std::to_string(xid), "key", key});
}

bool UpdaterRun::Grab(unsigned long xid, dui_test::Picture& out) const {
    return dui_test::GrabWindowOn(x.Display(), xid, out);
}

// Polls fresh pictures against the page as last rendered, so bring the page to the expected state
// with Apply before calling. The rectangle is in window coordinates, which the layout shares.
bool UpdaterRun::WaitForLook(unsigned long xid, const SkinLayout& page, RECT r,
                             int timeoutMs) const {
    return WaitFor(
        [&] {
            dui_test::Picture pic;
            return Grab(xid, pic) && r.right > r.left && r.bottom > r.top &&
                   LooksLike(pic, page, r);
        },
        g_underWine ? timeoutMs * 2 : timeoutMs);
}

std::string UpdaterRun::ScreenshotFolder() {
    return dui_test::ScreenshotDir() + (g_underWine ? "/win32" : "/windows");
}

bool UpdaterRun::Screenshot(unsigned long xid, const std::string& name) const {
    std::string dir = ScreenshotFolder();
    mkdir(dir.c_str(), 0755);
    // Without its compositor the screen would not show the window as Windows does.
    if (g_underWine && !composited_)
        return false;
    dui_test::Picture pic;
    // The compositor repaints the screen a moment after the window draws:
    // wait until each opaque pixel of the window shows there as it is.
    bool current = false;
    WaitFor(
        [&] {
            dui_test::Picture own;
            current = ScreenOf(x.Display(), xid, pic, g_underWine ? &own : nullptr) &&
                      (!g_underWine || ShowsOpaquePixels(pic, own));
            // A width of 0 means the window could not be read, perhaps because it has closed;
            // polling stops there and no picture is saved. Outside wine the first screen picture
            // that succeeds is enough.
            return current || pic.width == 0;
        },
        3000);
    // Taken from the screen, so that the desktop shows where the window's shape
    // leaves it out, as a person sees it.
    return current && pic.SavePng(dir + "/" + name + ".png");
}

std::string UpdaterRun::Log() const {
    // Under wine the log folder is the prefix's, shared by every run there;
    // the lines are written to the output as well.
    if (g_underWine)
        return ReadFile(outputFile);
    std::string all;
    for (const std::string& f : box.LogFiles("shop"))
        all += ReadFile(f);
    return all;
}

bool UpdaterRun::WaitForLog(const std::string& text, int timeoutMs) const {
    // Searches the whole log each time, so text written before the call counts as found.
    return WaitFor([&] { return Log().find(text) != std::string::npos; }, timeoutMs);
}

std::vector<std::string> UpdaterRun::PipeMessages() const {
    std::vector<std::string> out;
    for (const StandinMessage& m : ReadStandinMessages(messages))
        out.push_back(m.bytes);
    return out;
}

StandinStart UpdaterRun::Relaunch() const {
    // Gives recorded == false until the launch program has run, so a test has to wait for that
    // before it reads the other fields.
    return ReadStandinStart(launchStarted);
}

}  // namespace ui_test
