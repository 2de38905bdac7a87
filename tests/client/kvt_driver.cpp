// Runs one client-coordination call in a process of its own, with the log set
// up and the product configuration read from beside the executable, as the
// updater would:
//   kvt-driver kill [FOLDER]        kvt::KillClient(FOLDER), the install folder
//   kvt-driver write NAME MESSAGE   kvt::WritePipeBuf(NAME, MESSAGE)
//   kvt-driver write-client MESSAGE kvt::WritePipeBuf(kvt::ClientPipeName(), MESSAGE)
//   kvt-driver start EXE PARAMS     platform::StartProgram(EXE, PARAMS)
// Prints "result 1" or "result 0" and exits with 0.
#include <cstring>
#include <string>

#include "client/kvtUtil.h"
#include "config/InitLog.h"
#include "platform/Process.h"
#include "platform/StandardStreams.h"
#include "platform/Text.h"
#include "util/TextConv.h"

int main(int argc, char** argv) {
    platform::InitProcessLocale();
    InitLog();
    if (argc < 2)
        return 2;
    std::string cmd = argv[1];
    bool result;
    if (cmd == "kill" && (argc == 2 || argc == 3)) {
        result = kvt::KillClient(argc == 3 ? NarrowToWide(argv[2]) : std::wstring());
    } else if (cmd == "write" && argc == 4) {
        result = kvt::WritePipeBuf(NarrowToWide(argv[2]), NarrowToWide(argv[3]));
    } else if (cmd == "write-client" && argc == 3) {
        result = kvt::WritePipeBuf(kvt::ClientPipeName(), NarrowToWide(argv[2]));
    } else if (cmd == "start" && argc == 4) {
        result = platform::StartProgram(NarrowToWide(argv[2]), argv[3]);
    } else {
        return 2;
    }
    // Through the log's own writer, after the lines it has been handed: on
    // Windows a second writer on the same output (the C runtime's) could come
    // before them or cross them.
    const std::string line = result ? "result 1\n" : "result 0\n";
    platform::WriteStandardOutput(line.data(), line.size());
    return 0;
}
