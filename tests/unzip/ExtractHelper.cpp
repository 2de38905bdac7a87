// A process that extracts a package and can stop at a named step, so that a
// test can kill it there (signal 9, or its termination on Windows):
//   unzip_extract_helper <zip> <folder> [pause-step] [fail-step]
// Prints each step on its own line, "paused" when it waits at pause-step, and
// "result <code>" at the end.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/Text.h"
#include "unzip/ExtractZip.h"
#include "unzip/ExtractZipHook.h"

namespace {

std::string g_pause;
std::string g_fail;

int Hook(const char* step, void*) {
    printf("%s\n", step);
    fflush(stdout);
    if (g_pause == step) {
        printf("paused\n");
        fflush(stdout);
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }
    return g_fail == step ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    if (argc > 3)
        g_pause = argv[3];
    if (argc > 4)
        g_fail = argv[4];
    std::wstring zip;
    std::wstring folder;
    if (!platform::ToWide(argv[1], platform::Codeset::Ansi, zip) ||
        !platform::ToWide(argv[2], platform::Codeset::Ansi, folder))
        return 2;
    ExtractZipSetStepHook(Hook, nullptr);
    int result = ExtractZipToDir(zip.c_str(), folder.c_str(), 0);
    printf("result %d\n", result);
    return 0;
}
