#include "platform/Com.h"

#include <objbase.h>

namespace platform {

bool ComInitialize() {
    // Apartment-threaded, for the thread that runs the windows.
    return SUCCEEDED(CoInitialize(nullptr));
}

void ComUninitialize() {
    CoUninitialize();
}

}  // namespace platform
