#include "client/process_op.h"

#include <mutex>
#include <set>
#include <vector>

#include "config/Log.h"
#include "config/LogText.h"
#include "platform/Process.h"

namespace {

// Upper-casing of the classic C locale: only a to z change.
long ClassicUpper(long c) {
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

// Whether this is the first time the process is passed over in this run.
bool FirstTimeIgnored(uint32_t pid) {
    static std::mutex lock;
    static std::set<uint32_t> seen;
    std::lock_guard<std::mutex> guard(lock);
    return seen.insert(pid).second;
}

}  // namespace

bool ProcessNameMatches(const std::wstring& exeName, const std::string& name) {
    if (name.empty() || exeName.size() != name.size())
        return false;
    // A bare file name is expected; a folder in it can match no file name.
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        // The byte is taken as signed: one above 127 is negative and can never
        // equal a character of the file name.
        long byte = static_cast<signed char>(name[i]);
        long unit = static_cast<long>(exeName[i]);
        if (ClassicUpper(unit) != ClassicUpper(byte))
            return false;
    }
    return true;
}

uint32_t FindProcess_ByName(const std::string& name, const std::wstring& installFolder) {
    std::vector<platform::ProcessEntry> processes;
    int error = 0;
    if (!platform::SnapshotProcesses(processes, error)) {
        LOG(ERROR) << "process32 first error, error[" << error << "]";
        return 0;
    }
    for (const platform::ProcessEntry& p : processes) {
        if (!ProcessNameMatches(p.exeName, name))
            continue;
        if (p.ownUser || platform::ExecutableInFolder(p, installFolder))
            return p.pid;
        if (FirstTimeIgnored(p.pid))
            LOG(INFO) << "process " << p.pid << " of another user named " << LogEscaped(name)
                      << " ignored";
    }
    return 0;
}
