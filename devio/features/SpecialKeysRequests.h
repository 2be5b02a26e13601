#pragma once
// What the three special-keys features share: counting and describing their
// controls, and reading the control ids of a key notification.

#include <cstddef>
#include <vector>

#include "devio/base/Byte.h"

namespace devio {

class Feature;

class SpecialKeysRequests {
public:
    // fn 0 (cached): the number of controls.
    static bool getCount(Feature& feature, const char* tag, const char* fn, int* count);
    // fn 1 (cached) for one control index. The reply needs five bytes and is
    // then brought to length bytes: zeros fill in, a longer reply is cut.
    static bool getCtrlIdInfo(Feature& feature, int index, std::size_t length, std::vector<Byte>& reply);
    // Bytes 0-1 control id, 2-3 second id, 4 flags of a fn 1 reply.
    static void readCtrlIdInfo(const std::vector<Byte>& reply, int* ctrlId, int* secondId, unsigned char* flags);
    // GetCtrlIdInfo of the two older generations: the request and its reading.
    static bool getCtrlIdInfo(Feature& feature, int index, int* ctrlId, int* secondId, unsigned char* flags);
    // The four control ids of a key notification, or nothing when it is
    // shorter than 8 bytes.
    static std::vector<unsigned int> controls(const std::vector<Byte>& params);

    static constexpr std::size_t kCtrlIdInfoLength = 5;
    static constexpr std::size_t kKeyReportLength = 8;
};

}  // namespace devio
