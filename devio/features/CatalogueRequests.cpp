/*
 * Carries out one catalogue request through the owning feature and checks and logs its reply under
 * the class name. request() is the one path to the device here: it sends, fails when the reply is
 * shorter than the caller's minimum, and logs the outcome. getByte, setByte and getWord each call
 * it with a fixed minimum, so their reads stay inside the reply.
 */
#include "devio/features/CatalogueRequests.h"

#include "devio/base/ThreadError.h"
#include "devio/log/xLog.h"
#include "devio/protocol/Feature.h"

namespace devio {

std::string CatalogueRequests::qualified(const char* operation) const {
    return std::string("devio::") + class_name_ + "::" + operation;
}

std::string CatalogueRequests::eventName(const char* kind, const char* callback) const {
    return std::string(class_name_) + "::" + kind + "::" + callback;
}

bool CatalogueRequests::request(int function, const std::vector<Byte>& params, std::vector<Byte>& reply,
                                std::size_t least, const char* operation, bool useCache) {
    const std::string fn = qualified(operation);
    // On a failed send this returns false and leaves the thread error record as the send left it.
    if (!feature_.sendFeatureCommand(function, params, reply, useCache)) {
        xLogPrint(class_name_, 3, fn.c_str(), "%s::%s failed", class_name_, operation);
        return false;
    }
    if (reply.size() < least) {
        xLogPrint(class_name_, 3, fn.c_str(), "%s::%s response too short (%d)", class_name_, operation,
                  static_cast<int>(reply.size()));
        set_thread_error(CommandResponseTooShort);
        return false;
    }
    xLogPrint(class_name_, 3, fn.c_str(), "%s::%s(%d bytes)", class_name_, operation, static_cast<int>(reply.size()));
    return true;
}

bool CatalogueRequests::getByte(int function, int* value, const char* operation) {
    std::vector<Byte> reply;
    // A minimum of 1 makes reply[0] valid below.
    if (!request(function, {}, reply, 1, operation)) return false;
    if (value != nullptr) *value = reply[0];
    xLogPrint(class_name_, 3, qualified(operation).c_str(), "%s::%s(*value = %d)", class_name_, operation, reply[0]);
    return true;
}

bool CatalogueRequests::setByte(int function, int value, const char* operation) {
    std::vector<Byte> reply;
    // The value is narrowed to one byte, so 300 is sent as 44. A reply of any length, even empty,
    // counts as success.
    return request(function, {static_cast<Byte>(value)}, reply, 0, operation);
}

bool CatalogueRequests::getWord(int function, int index, std::uint16_t* field, const char* operation) {
    // A negative index fails here, before the multiplication below could turn it into a huge
    // offset.
    if (index < 0) {
        set_thread_error(IndexOutOfRange);
        return false;
    }
    const std::size_t at = static_cast<std::size_t>(index) * 2;
    std::vector<Byte> reply;
    // A minimum of at+2 keeps both bytes in range. For example, index 1 with reply {0,0,0x12,0x34}
    // reads 0x1234 (4660). A reply that is too short fails with CommandResponseTooShort, not
    // IndexOutOfRange.
    if (!request(function, {}, reply, at + 2, operation)) return false;
    const auto word = static_cast<std::uint16_t>(reply[at] << 8 | reply[at + 1]);
    if (field != nullptr) *field = word;
    xLogPrint(class_name_, 3, qualified(operation).c_str(), "%s::%s(index = %d, *field = %d)", class_name_, operation,
              index, word);
    return true;
}

}  // namespace devio
