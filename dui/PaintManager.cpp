#include "dui/PaintManager.h"

#include <unistd.h>

#include <clocale>
#include <cwchar>
#include <vector>

#include "platform/Files.h"
#include "platform/Text.h"

namespace {

HINSTANCE g_instance = nullptr;
std::wstring g_resourcePath;
int g_resourceZip = 0;

}  // namespace

void CPaintManagerUI::SetInstance(HINSTANCE instance) {
    g_instance = instance;
}
HINSTANCE CPaintManagerUI::GetInstance() {
    return g_instance;
}

CDuiString CPaintManagerUI::GetInstancePath() {
    std::wstring path;
    if (!platform::ToWide(platform::ExecutablePath(), platform::Codeset::Ansi, path))
        return CDuiString();
    size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos ? CDuiString() : CDuiString(path.substr(0, slash + 1));
}

void CPaintManagerUI::SetResourcePath(const wchar_t* path) {
    g_resourcePath = path ? path : L"";
}
CDuiString CPaintManagerUI::GetResourcePath() {
    return g_resourcePath;
}
void CPaintManagerUI::SetResourceZip(int resourceId) {
    g_resourceZip = resourceId;
}
int CPaintManagerUI::GetResourceZipId() {
    return g_resourceZip;
}
