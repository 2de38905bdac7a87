// The product's version, as the build gives it, and the User-Agent that
// carries it on every request.
#pragma once

// "1.2.3".
const char* UpdaterVersion();
// "updater/1.2.3".
const char* UpdaterUserAgent();
