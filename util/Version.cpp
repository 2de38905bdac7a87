/*
 * Returns static strings; UPDATER_VERSION must be a string literal to join the prefix.
 */
#include "util/Version.h"

const char* UpdaterVersion() {
    return UPDATER_VERSION;
}

const char* UpdaterUserAgent() {
    return "updater/" UPDATER_VERSION;
}
