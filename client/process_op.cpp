#include "client/process_op.h"

#include <vector>

#include "config/Log.h"
#include "platform/Process.h"

namespace {

// Upper-casing of the classic C locale: only a to z change.
long ClassicUpper(long c) {
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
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

uint32_t FindProcess_ByName(const std::string& name) {
    std::vector<platform::ProcessEntry> processes;
    int error = 0;
    if (!platform::SnapshotProcesses(processes, error)) {
        LOG(ERROR) << "process32 first error, error[" << error << "]";
        return 0;
    }
    for (const platform::ProcessEntry& p : processes) {
        if (ProcessNameMatches(p.exeName, name))
            return p.pid;
    }
    return 0;
}
