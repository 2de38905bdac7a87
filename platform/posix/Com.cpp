/*
 * COM needs no set-up here, so initialising simply succeeds.
 */
#include "platform/Com.h"

namespace platform {

bool ComInitialize() {
    return true;
}
void ComUninitialize() {}

}  // namespace platform
