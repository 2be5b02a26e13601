/*
 * Writes one setting in two steps, set_configured and then sendFeatureCommand, logging and
 * returning false at the first that fails. A send that succeeds with an empty reply also fails and
 * leaves CommandResponseTooShort as the thread error.
 */
#include "devio/protocol/SettingWrite.h"

#include "devio/base/ThreadError.h"
#include "devio/log/xLog.h"
#include "devio/protocol/Feature.h"

namespace devio {

bool SettingWrite::now(Feature& feature, const std::string& className, const char* setter, int function,
                       const std::vector<Byte>& params) {
    const std::string fn = "devio::" + className + "::" + setter;
    // tag points into className, which stays alive for the whole call as the caller's argument.
    const char* tag = className.c_str();
    if (!feature.set_configured()) {
        xLogPrint(tag, 2, fn.c_str(), "set_configured failed");
        return false;
    }
    std::vector<Byte> reply;
    if (!feature.sendFeatureCommand(function, params, reply, false)) {
        xLogPrint(tag, 2, fn.c_str(), "sendFeatureCommand failed");
        return false;
    }
    if (reply.empty()) {
        xLogPrint(tag, 2, fn.c_str(), "sendFeatureCommand failed, CommandResponseTooShort");
        set_thread_error(CommandResponseTooShort);
        return false;
    }
    return true;
}

}  // namespace devio
