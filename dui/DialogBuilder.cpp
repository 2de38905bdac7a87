/*
 * Parses a layout document and turns it into a control tree, sending window settings, fonts and
 * default attributes to the manager on the way. Create walks the children of the Window element in
 * document order, and Build recurses from the first one that yields a control. Containers own the
 * controls below them, while the caller gets the root as a raw pointer and must free it or hand it
 * on. Elements that cannot be built are logged and left out without failing the rest.
 */
#include "dui/DialogBuilder.h"

#include <tinyxml2.h>

#include "dui/Attributes.h"
#include "dui/Container.h"
#include "dui/DuiLog.h"
#include "dui/Label.h"
#include "dui/List.h"
#include "dui/Progress.h"
#include "dui/Utf8.h"

using namespace dui;

namespace {

// Shared by the whole recursion of one Create call, so the depth message appears once per
// document. The callback may be null.
struct BuildState {
    CPaintManagerUI* manager;
    IDialogBuilderCallback* callback;
    bool depthLogged = false;
};

std::wstring Attr(const tinyxml2::XMLElement* e, const char* name) {
    // A missing attribute reads the same as an empty one, and the parsers then supply the default.
    const char* v = e->Attribute(name);
    return v ? Utf8ToWide(v) : std::wstring();
}

void ReadWindow(const tinyxml2::XMLElement* window, CPaintManagerUI* manager) {
    for (const tinyxml2::XMLAttribute* a = window->FirstAttribute(); a; a = a->Next()) {
        std::string name = a->Name();
        std::wstring value = Utf8ToWide(a->Value());
        if (name == "size") {
            SIZE s = ParseSizePair(value);
            manager->SetInitSize(s.cx, s.cy);
        } else if (name == "caption") {
            manager->SetCaptionRect(ParseRect(value));
        } else if (name == "bktrans") {
            manager->SetBackgroundTransparent(ParseBool(value));
        }
    }
}

void ReadFont(const tinyxml2::XMLElement* e, CPaintManagerUI* manager) {
    FontSpec font;
    std::wstring face = Attr(e, "name");
    if (!face.empty())
        font.face = face;
    font.size = ParseSize(Attr(e, "size"));
    if (font.size == 0)
        font.size = 12;
    font.bold = ParseBool(Attr(e, "bold"));
    font.underline = ParseBool(Attr(e, "underline"));
    font.italic = ParseBool(Attr(e, "italic"));
    // A font without an id is registered under -1, the same id that the default font gets below.
    int id = ParseInt(Attr(e, "id"), -1);
    manager->AddFont(id, font);
    if (ParseBool(Attr(e, "default")))
        manager->AddFont(-1, font);
}

CControlUI* Build(const tinyxml2::XMLElement* e, CControlUI* parent, BuildState& state, int depth) {
    // The root is at depth 1, so 64 levels are built and an element at level 65 is dropped with
    // all its children.
    if (depth > CDialogBuilder::kMaxDepth) {
        if (!state.depthLogged)
            DUI_LOG_E("layout nests deeper than %d levels; the rest is left out",
                      CDialogBuilder::kMaxDepth);
        state.depthLogged = true;
        return nullptr;
    }
    std::wstring className = Utf8ToWide(e->Name());
    // Built-in names are tried first, so the callback is asked only for names the library does not
    // know and cannot replace a built-in class.
    CControlUI* control = CDialogBuilder::CreateBuiltin(className);
    if (!control && state.callback)
        control = state.callback->CreateControl(className.c_str());
    if (!control) {
        DUI_LOG_E("layout element %s is not a control; left out", e->Name());
        return nullptr;
    }
    // The manager first, so that defaults and scrollbars see the window's settings.
    control->SetManager(state.manager, parent);
    // Defaults go in before the element's own attributes so that the latter win: a default width
    // of 80 and an own width of 100 end at 100.
    std::wstring defaults = state.manager->GetDefaultAttributeList(className);
    if (!defaults.empty())
        control->ApplyAttributeList(defaults.c_str());
    for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next())
        control->SetAttribute(Utf8ToWide(a->Name()), Utf8ToWide(a->Value()));

    auto* container = dynamic_cast<CContainerUI*>(control);
    for (const tinyxml2::XMLElement* child = e->FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        if (!container) {
            DUI_LOG_E("layout element %s holds children but is no container", e->Name());
            break;
        }
        // The child is complete, with its attributes and subtree, before Add takes ownership; a
        // tab layout can therefore still override its visibility. A null child has already been
        // logged or is too deep, and its siblings go on.
        if (CControlUI* c = Build(child, container, state, depth + 1))
            container->Add(c);
    }
    return control;
}

}  // namespace

// Names must match exactly, including case. The caller owns the new control.
CControlUI* CDialogBuilder::CreateBuiltin(const std::wstring& n) {
    if (n == L"Control")
        return new CControlUI();
    if (n == L"Container")
        return new CContainerUI();
    if (n == L"VerticalLayout")
        return new CVerticalLayoutUI();
    if (n == L"HorizontalLayout")
        return new CHorizontalLayoutUI();
    if (n == L"TabLayout")
        return new CTabLayoutUI();
    if (n == L"Label")
        return new CLabelUI();
    if (n == L"Text")
        return new CTextUI();
    if (n == L"Button")
        return new CButtonUI();
    if (n == L"Progress")
        return new CProgressUI();
    if (n == L"List")
        return new CListUI();
    if (n == L"ListHeader")
        return new CListHeaderUI();
    if (n == L"ListHeaderItem")
        return new CListHeaderItemUI();
    if (n == L"ListTextElement")
        return new CListTextElementUI();
    return nullptr;
}

CControlUI* CDialogBuilder::Create(const std::string& xml, CPaintManagerUI* manager,
                                   IDialogBuilderCallback* callback) {
    tinyxml2::XMLDocument doc;
    if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) {
        DUI_LOG_E("layout is malformed: %s (line %d)", doc.ErrorStr(), doc.ErrorLineNum());
        return nullptr;
    }
    const tinyxml2::XMLElement* window = doc.RootElement();
    if (!window || std::string(window->Name()) != "Window") {
        DUI_LOG_E("layout has no Window root");
        return nullptr;
    }
    // Takes effect on the manager at once and stays there even if no root control is found and
    // Create returns null.
    ReadWindow(window, manager);
    BuildState state{manager, callback};
    CControlUI* root = nullptr;
    for (const tinyxml2::XMLElement* e = window->FirstChildElement(); e;
         e = e->NextSiblingElement()) {
        std::string name = e->Name();
        if (name == "Font") {
            ReadFont(e, manager);
        } else if (name == "Default") {
            // Defaults are read when a control is built, so this element must come before the root
            // control to affect it. One without a class name is ignored.
            std::wstring cls = Attr(e, "name");
            if (!cls.empty())
                manager->AddDefaultAttributeList(cls, Attr(e, "value"));
        } else if (!root) {
            // If this element cannot be built, root stays null and the next candidate is tried in
            // its place.
            root = Build(e, nullptr, state, 1);
        } else {
            DUI_LOG_E("layout holds a second root control %s; left out", e->Name());
        }
    }
    if (!root)
        DUI_LOG_E("layout holds no control");
    return root;
}
