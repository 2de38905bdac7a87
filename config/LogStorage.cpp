// The logging library's process-wide storage lives here, once per program.
#include "config/Log.h"

INITIALIZE_EASYLOGGINGPP
