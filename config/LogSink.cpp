#include "config/LogSink.h"

#include "config/Log.h"
#include "platform/LogFile.h"
#include "platform/StandardStreams.h"

namespace {

platform::LogFile& SinkFile() {
    static platform::LogFile file;
    return file;
}

// The library calls this under its global lock, one line at a time, so the
// file and standard output see whole lines in order.
class LogSink : public el::LogDispatchCallback {
  protected:
    void handle(const el::LogDispatchData* data) override {
        if (data->dispatchAction() != el::base::DispatchAction::NormalLog)
            return;
        const el::LogMessage* message = data->logMessage();
        el::Logger* logger = message->logger();
        std::string line = logger->logBuilder()->build(message, true);
        if (logger->id() == "default")
            SinkFile().Write(line.data(), line.size());
        platform::WriteStandardOutput(line.data(), line.size());
    }
};

}  // namespace

void InstallLogSink() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    el::Helpers::installLogDispatchCallback<LogSink>("LogSink");
    el::Helpers::uninstallLogDispatchCallback<el::base::DefaultLogDispatchCallback>(
        "DefaultLogDispatchCallback");
}

bool OpenLogSinkFile(const std::string& path) {
    return SinkFile().Open(path);
}
