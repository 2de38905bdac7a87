// Whether a response to a byte-range request carries the range that was
// asked for. Servers and proxies that ignore Range answer 200 with the whole
// package (or a 206 of some other range); the engine then fetches the package
// once in one stream instead of storing the wrong bytes in a section.
#pragma once
#include <curl/curl.h>

#include <cstdint>
#include <string>

// The range of a Content-Range value "bytes F-L/T" (or "bytes F-L/*"); false
// when the text is not of that form.
[[nodiscard]] bool ParseContentRange(const std::string& value, int64_t& first, int64_t& last);

// For a transfer whose headers have arrived: false when the server answered a
// request for [first, last] (inclusive) of a package of total bytes with other
// bytes: a 200 that is not the whole package asked for, or a 206 whose
// Content-Range is missing or starts at another byte. Any other status (an error page,
// say) is not a range answer and is left to the other checks.
[[nodiscard]] bool ServesRequestedRange(CURL* curl, int64_t first, int64_t last, int64_t total);
