// Builds a control tree from a layout document (see LAYOUT.md): window
// properties, fonts and default attribute lists go to the paint manager, the
// one root element becomes the tree.
#pragma once
#include <string>

#include "dui/PaintManager.h"

class CControlUI;

class DUI_API CDialogBuilder {
  public:
    // Null, with a log line, when the document is malformed, has no Window
    // root or no control inside it.
    CControlUI* Create(const std::string& xml, CPaintManagerUI* manager,
                       IDialogBuilderCallback* callback = nullptr);

    // Deeper elements are skipped (logged once); the XML reader refuses far deeper ones.
    static constexpr int kMaxDepth = 64;

    // A control of a known class name, or null.
    static CControlUI* CreateBuiltin(const std::wstring& className);
};
