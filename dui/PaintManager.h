// The process-wide paint manager: where the library finds its module, its
// resource folder and the skin archive among the executable's resources.
#pragma once
#include "dui/DuiString.h"

using HINSTANCE = void*;

class CPaintManagerUI {
  public:
    static void SetInstance(HINSTANCE instance);
    static HINSTANCE GetInstance();
    // The folder of the running executable, with its trailing separator.
    static CDuiString GetInstancePath();
    static void SetResourcePath(const wchar_t* path);
    static CDuiString GetResourcePath();
    // Layouts and images come from the zip archive stored as resource
    // "ZIPRES" of this id in the executable.
    static void SetResourceZip(int resourceId);
    static int GetResourceZipId();
};
