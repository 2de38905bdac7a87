// Writing a whole buffer through a call that may take only part of it.
#pragma once
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace platform {

// Calls writeSome(data, size) until all is written, again after a signal;
// stops quietly at the first other failure or a call that writes nothing.
template <typename WriteSome>
void WriteAll(const char* data, size_t size, WriteSome writeSome) {
    while (size > 0) {
        ssize_t n = writeSome(data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

}  // namespace platform
