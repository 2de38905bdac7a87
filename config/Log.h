// The one include for logging: every unit writes through the logger "default"
// with LOG(INFO) / LOG(ERROR), pieces streamed back to back.
#pragma once
#include <easylogging++.h>
