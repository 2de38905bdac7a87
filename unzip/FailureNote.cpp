#include "unzip/FailureNote.h"

#include <system_error>

namespace unzip {

namespace {

thread_local std::string failure;

}  // namespace

void NoteFailure(const std::string& path, int error) {
    if (!failure.empty())
        return;
    try {
        // The generic category's text is the C library's, and safe on any thread.
        failure = path + ": " + std::generic_category().message(error);
    } catch (...) {
        failure.clear();
    }
}

void ClearFailure() {
    failure.clear();
}

const std::string& FailureText() {
    return failure;
}

}  // namespace unzip
