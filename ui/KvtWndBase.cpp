/*
 * Sends the UI library's messages to the updater's log, closes a window on Escape or Enter,
 * centres it once created and picks its layout file by language.
 */
#include "ui/KvtWndBase.h"

#include <string>

#include "config/ConfigParser.h"
#include "config/Log.h"

namespace {

// The library has no logger of its own; its lines go to ours, under the file
// and line of the library's statement.
void DuiToLog(int level, const char* file, int line, const char* msg) {
    el::Level l = level == DUI_LOG_ERROR ? el::Level::Error : el::Level::Info;
    el::base::Writer(l, file, static_cast<el::base::type::LineNumber>(line), "dui",
                     el::base::DispatchAction::NormalLog)
            .construct(1, "default")
        << msg;
}

}  // namespace

// Set before a derived constructor calls Create, so messages from loading the layout are logged
// too.
CKvtWndBase::CKvtWndBase() {
    DuiSetLogSink(&DuiToLog);
}

CKvtWndBase::~CKvtWndBase() = default;

LRESULT CKvtWndBase::MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    (void)lParam;
    if (msg == WM_KEYDOWN) {
        if (wParam == VK_ESCAPE) {
            Close(2);
        } else if (wParam == VK_RETURN) {
            Close(1);
        }
    }
    handled = false;
    return 0;
}

LRESULT CKvtWndBase::OnCreate(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    LRESULT r = WindowImplBase::OnCreate(msg, wParam, lParam, handled);
    // -1 is the system's sign that creation failed, and such a window is not centred.
    if (r != -1)
        CenterWindow();
    return r;
}

CDuiString CKvtWndBase::SkinFileForLanguage(const wchar_t* stem, int language) {
    static const wchar_t* const kSuffix[] = {L"", L"_en", L"_hk", L"_ja", L"_vi", L"_id"};
    std::wstring file = stem ? stem : L"";
    // The test also guards the table: 3 gives stem_ja.xml, while 0, 6 or -1 give stem.xml. A new
    // language needs both an entry and a higher bound.
    if (language >= 1 && language <= 5)
        file += kSuffix[language];
    file += L".xml";
    return CDuiString(file);
}

int CKvtWndBase::LanguageIndex() {
    return ConfigParser::Instance().GetLanguage();
}
