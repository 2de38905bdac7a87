// Draws a layout off screen into a PNG file, with no display needed:
//   dui_render <skin folder or .zip archive> <layout.xml> <out.png> [page:tabname:index ...]
// Each "page" argument selects a page of a tab layout before drawing.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "dui/UIlib.h"
#include "dui/Utf8.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(
            stderr, "usage: %s <skin folder or .zip> <layout.xml> <out.png> [page:tab:index ...]\n",
            argv[0]);
        return 2;
    }
    std::string source = argv[1];
    std::string archive;
    if (source.size() > 4 && source.compare(source.size() - 4, 4, ".zip") == 0) {
        std::ifstream in(source, std::ios::binary);
        archive.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        CPaintManagerUI::SetResourceZip(archive.data(), archive.size());
    } else {
        CPaintManagerUI::SetResourceZip(0);
        CPaintManagerUI::SetResourcePath(dui::Utf8ToWide(source.c_str()).c_str());
    }
    CPaintManagerUI pm;
    if (!pm.LoadSkin(dui::Utf8ToWide(argv[2]).c_str()))
        return 1;
    for (int i = 4; i < argc; ++i) {
        std::string arg = argv[i];
        size_t a = arg.find(':'), b = arg.rfind(':');
        if (arg.compare(0, 5, "page:") != 0 || a == b)
            continue;
        std::wstring tab = dui::Utf8ToWide(arg.substr(a + 1, b - a - 1).c_str());
        if (auto* t = dynamic_cast<CTabLayoutUI*>(pm.FindControl(tab.c_str())))
            t->SelectItem(std::atoi(arg.c_str() + b + 1));
    }
    if (!pm.SavePng(argv[3])) {
        std::fprintf(stderr, "nothing drawn\n");
        return 1;
    }
    return 0;
}
