// Linked into a window test program, makes its runs those of the Windows
// updater under wine (the Windows tree, build-win32); every test is skipped
// while that tree has not been built.
#include <gtest/gtest.h>

#include "tests/support/gui/UpdaterRun.h"

namespace {

class WindowsTree : public testing::Environment {
  public:
    void SetUp() override {
        if (!ui_test::UpdaterRun::WindowsTreeBuilt())
            GTEST_SKIP() << "the Windows tree (build-win32) is not built";
    }
};

[[maybe_unused]] const bool chosen = [] {
    ui_test::UpdaterRun::UseWindowsUpdater();
    testing::AddGlobalTestEnvironment(new WindowsTree);
    return true;
}();

}  // namespace
