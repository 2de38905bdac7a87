#include "tests/support/gui/UpdaterRun.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "download/MD5.h"
#include "tests/support/zip/ZipMaker.h"

using namespace testing_support;

namespace ui_test {

namespace {

using dui_test::XConnection;

const char* const kLanguageTexts[] = {"zh-CN", "en-US", "zh-HK", "ja-JP", "vi-VN", "id-ID"};

int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

bool HasClass(Display* dpy, Window w, const std::string& cls) {
    XClassHint hint{nullptr, nullptr};
    if (!XGetClassHint(dpy, w, &hint))
        return false;
    bool match = hint.res_class && cls == hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return match;
}

unsigned long FindMapped(const std::string& display, const std::string& cls) {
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
                HasClass(c.dpy, children[i], cls))
                found = children[i];
        }
        XFree(children);
    }
    XSync(c.dpy, False);
    XSetErrorHandler(old);
    return found;
}

std::string SkinArchive() {
    return ReadFile(BinDir() + "/../skin.zip");
}

bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift <= 16; shift += 8) {
        int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d < -12 || d > 12)
            return false;
    }
    return true;
}

}  // namespace

std::wstring SkinFile(const wchar_t* stem, int language) {
    static const wchar_t* const kSuffix[] = {L"", L"_en", L"_hk", L"_ja", L"_vi", L"_id"};
    return std::wstring(stem) + (language >= 1 && language <= 5 ? kSuffix[language] : L"") +
           L".xml";
}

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
    SIZE size = pm_.GetInitSize();
    pm_.SetClientSize(size.cx, size.cy);
    Relayout();
}

void SkinLayout::Apply(const std::function<void(CPaintManagerUI&)>& change) {
    change(pm_);
    Relayout();
}

void SkinLayout::Relayout() {
    pm_.NeedUpdate();
    pm_.Render(image_);
}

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
        uint32_t c = (argb >> shift) & 0xFF;
        out |= ((c + (255 - a)) & 0xFF) << shift;
    }
    return out;
}

UpdaterRun::UpdaterRun(int lang) : language(lang) {
    clientName = "client-" + std::to_string(getpid()) + ".exe";
    updater = box.InstallUpdater("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Product><ProgName>" +
                                 clientName +
                                 "</ProgName><CacheName>shop</CacheName><LaunchName>launch.exe</"
                                 "LaunchName></Product>\n");
    std::string key = box.Path("config/kvt/registry/HKEY_CURRENT_USER/SOFTWARE/" +
                               clientName.substr(0, clientName.size() - 4) + "/Language");
    MakeFolders(key);
    WriteFile(key + "/@", kLanguageTexts[language >= 0 && language <= 5 ? language : 0]);
    messages = box.Path("messages.txt");
    launchStarted = box.Path("launch-started");
    outputFile = box.Path("updater-output.txt");
    InstallStandin(box, "P/ver2", "launch.exe",
                   {{"started", launchStarted}, {"exit_after_ms", "100"}});
    std::string status = box.Path("host-status");
    std::string host =
        InstallStandin(box, "host", "pipe-host",
                       {{"pipe", "LU_launch.exe"}, {"messages", messages}, {"status", status}});
    pipeHost.Start({host});
    WaitFor([&] { return ReadFile(status).find("serving") != std::string::npos; }, 15000);
    MakeFolders(box.Path("www"));
}

UpdaterRun::~UpdaterRun() {
    if (updaterProcess.pid() > 0 && updaterProcess.Running())
        updaterProcess.Kill();
}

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
    server = std::make_unique<FaultServer>(box.Path("www"), box.Path("fault"));
    return server->Start(port);
}

std::string UpdaterRun::Url(const std::string& options, const std::string& name) const {
    std::string query = options.empty() ? "t=" : options + "&t=";
    return server ? server->Url(name + "?" + query) : std::string();
}

void UpdaterRun::StartClient() {
    std::string exe = InstallStandin(box, "P/ver2", clientName, {});
    client.Start({exe});
}

unsigned long UpdaterRun::StartOwner(bool hidden) {
    std::string out = box.Path("owner-output.txt");
    std::vector<std::string> argv{BinDir() + "/owner-window"};
    if (hidden)
        argv.push_back("--hidden");
    if (!owner.Start(argv, "", out, {"DISPLAY=" + x.Display()}))
        return 0;
    unsigned long xid = 0;
    WaitFor(
        [&] {
            std::string text = ReadFile(out);
            if (text.rfind("xid ", 0) != 0 || text.find('\n') == std::string::npos)
                return false;
            xid = std::stoul(text.substr(4));
            return true;
        },
        5000);
    return xid;
}

bool UpdaterRun::Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv{updater};
    argv.insert(argv.end(), args.begin(), args.end());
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

int UpdaterRun::Wait(int timeoutMs) {
    if (!updaterProcess.Wait(timeoutMs))
        return -1;
    return updaterProcess.exitCode();
}

unsigned long UpdaterRun::WaitWindow(const std::string& cls, int timeoutMs) const {
    unsigned long xid = 0;
    WaitFor([&] { return (xid = FindMapped(x.Display(), cls)) != 0; }, timeoutMs);
    return xid;
}

bool UpdaterRun::WindowGone(const std::string& cls, int timeoutMs) const {
    return WaitFor([&] { return FindMapped(x.Display(), cls) == 0; }, timeoutMs);
}

std::string UpdaterRun::Title(unsigned long xid) const {
    XConnection c(x.Display());
    if (!c.dpy)
        return std::string();
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(c.dpy, xid, XInternAtom(c.dpy, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(c.dpy, "UTF8_STRING", False), &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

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
    if (XGetWindowProperty(c.dpy, xid, XInternAtom(c.dpy, "_NET_WM_STATE", False), 0, 64, False,
                           XA_ATOM, &type, &format, &count, &after, &data) != Success)
        return false;
    bool found = false;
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
    if (XGetWindowProperty(c.dpy, xid, XInternAtom(c.dpy, "_NET_WM_ICON", False), 0, 1 << 20, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) != Success)
        return widths;
    if (data) {
        // Width, height and the pixels of each image, one after the other.
        const auto* v = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i + 2 <= count && v[i] * v[i + 1] <= count - i - 2;
             i += 2 + v[i] * v[i + 1])
            widths.push_back(v[i]);
        XFree(data);
    }
    return widths;
}

bool UpdaterRun::Click(unsigned long xid, POINT p) const {
    return dui_test::XdoOn(x.Display(), {"mousemove", "--sync", "--window", std::to_string(xid),
                                         std::to_string(p.x), std::to_string(p.y)}) &&
           dui_test::XdoOn(x.Display(), {"click", "1"});
}

bool UpdaterRun::Key(unsigned long xid, const std::string& key) const {
    return dui_test::XdoOn(x.Display(), {"windowfocus", "--sync", std::to_string(xid), "key", key});
}

bool UpdaterRun::Grab(unsigned long xid, dui_test::Picture& out) const {
    return dui_test::GrabWindowOn(x.Display(), xid, out);
}

bool UpdaterRun::WaitForLook(unsigned long xid, const SkinLayout& page, RECT r,
                             int timeoutMs) const {
    return WaitFor(
        [&] {
            dui_test::Picture pic;
            if (!Grab(xid, pic) || r.right <= r.left || r.bottom <= r.top)
                return false;
            long same = 0, all = 0;
            for (int y = r.top; y < r.bottom; ++y) {
                for (int x = r.left; x < r.right; ++x) {
                    POINT p;
                    p.x = x;
                    p.y = y;
                    ++all;
                    if (Near(pic.At(x, y), page.ColourAt(p)))
                        ++same;
                }
            }
            return same * 100 >= all * 95;
        },
        timeoutMs);
}

bool UpdaterRun::Screenshot(unsigned long xid, const std::string& name) const {
    std::string dir = dui_test::ScreenshotDir() + "/windows";
    mkdir(dir.c_str(), 0755);
    // Taken from the screen, so that the desktop shows where the window's shape
    // leaves it out, as a person sees it.
    XConnection c(x.Display());
    if (!c.dpy)
        return false;
    auto old = XSetErrorHandler(&IgnoreErrors);
    XWindowAttributes attrs;
    int left = 0, top = 0;
    Window child;
    XImage* image = nullptr;
    if (XGetWindowAttributes(c.dpy, xid, &attrs) &&
        XTranslateCoordinates(c.dpy, xid, DefaultRootWindow(c.dpy), 0, 0, &left, &top, &child))
        image = XGetImage(c.dpy, DefaultRootWindow(c.dpy), left, top, unsigned(attrs.width),
                          unsigned(attrs.height), AllPlanes, ZPixmap);
    XSync(c.dpy, False);
    XSetErrorHandler(old);
    if (!image)
        return false;
    dui_test::Picture pic;
    pic.width = attrs.width;
    pic.height = attrs.height;
    pic.rgb.resize(size_t(pic.width) * pic.height);
    for (int j = 0; j < pic.height; ++j) {
        for (int i = 0; i < pic.width; ++i)
            pic.rgb[size_t(j) * pic.width + i] = XGetPixel(image, i, j) & 0xFFFFFF;
    }
    XDestroyImage(image);
    return pic.SavePng(dir + "/" + name + ".png");
}

std::string UpdaterRun::Log() const {
    std::string all;
    for (const std::string& f : box.LogFiles("shop"))
        all += ReadFile(f);
    return all;
}

bool UpdaterRun::WaitForLog(const std::string& text, int timeoutMs) const {
    return WaitFor([&] { return Log().find(text) != std::string::npos; }, timeoutMs);
}

std::vector<std::string> UpdaterRun::PipeMessages() const {
    std::vector<std::string> out;
    for (const StandinMessage& m : ReadStandinMessages(messages))
        out.push_back(m.bytes);
    return out;
}

StandinStart UpdaterRun::Relaunch() const {
    return ReadStandinStart(launchStarted);
}

}  // namespace ui_test
