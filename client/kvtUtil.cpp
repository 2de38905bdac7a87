#include "client/kvtUtil.h"

#include <cstdint>
#include <memory>

#include "client/process_op.h"
#include "config/ConfigParser.h"
#include "config/Log.h"
#include "platform/Clock.h"
#include "platform/Pipe.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "util/TextConv.h"
#include "util/Waits.h"

namespace kvt {

namespace {

// The client's pipe name and the pipe path are built in buffers of these sizes,
// terminator included.
constexpr size_t kNameBufferBytes = 260;
constexpr size_t kPathBufferUnits = 260;

// The log is UTF-8; a character that cannot be written there shows as '?'.
std::string ForLog(const std::wstring& text) {
    std::string out;
    (void)platform::FromWide(text, platform::Codeset::Utf8, out, platform::Unmappable::Substitute);
    return out;
}

std::wstring UpToTerminator(const std::wstring& text) {
    return text.substr(0, text.find(L'\0'));
}

}  // namespace

uint32_t FindClient(const std::wstring& installFolder) {
    // Read anew at each search: the name is whatever the configuration says now.
    std::string name;
    ConfigParser::Instance().GetValue("ProgName", name);
    return FindProcess_ByName(name, installFolder);
}

bool KillClient(const std::wstring& installFolder) {
    uint32_t pid = FindClient(installFolder);
    if (pid == 0) {
        LOG(INFO) << "vesk client is not running";
        return true;
    }
    if (platform::KillProcess(pid) != platform::KillResult::Killed) {
        // It may have ended by itself meanwhile; what counts is whether a client
        // is still there. One that is (another user's, say) is a client that
        // cannot be stopped, and the log says so.
        if (FindClient(installFolder) == 0)
            return true;
        LOG(INFO) << "kill vesk client failed.";
        return false;
    }
    uint32_t start = platform::TickCount();
    for (;;) {
        platform::SleepMs(ProductWaits().killStepMs);
        if (FindClient(installFolder) == 0) {
            LOG(INFO) << "kill vesk client success.";
            return true;
        }
        if (platform::TickCount() - start > ProductWaits().killLimitMs) {
            LOG(INFO) << "kill vesk client failed.";
            return false;
        }
    }
}

bool WritePipeBuf(const std::wstring& pipeName, const std::wstring& message) {
    std::wstring path = L"\\\\.\\Pipe\\" + UpToTerminator(pipeName);
    LOG(INFO) << "pass message to the pipe. name[" << ForLog(path) << "]";
    // A path that does not fit the path buffer is not cut down to the name of
    // some other pipe: it reaches no pipe at all.
    std::unique_ptr<platform::PipeClient> pipe;
    if (path.size() < kPathBufferUnits)
        pipe = platform::PipeClient::Open(path);
    if (!pipe) {
        LOG(INFO) << "pipe not exist.";
        return false;
    }
    // Whether the write went through is not examined: the message is a notice.
    (void)pipe->Write(WideToNarrow(UpToTerminator(message)));
    return true;
}

std::wstring ClientPipeName() {
    std::string launchName;
    if (!ConfigParser::Instance().GetValue("LaunchName", launchName))
        return std::wstring();
    std::string name = "LU_" + launchName;
    // Too long for the name buffer: cutting it would name a different pipe.
    if (name.size() >= kNameBufferBytes)
        return std::wstring();
    return NarrowToWide(name);
}

}  // namespace kvt
