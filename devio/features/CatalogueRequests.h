#pragma once
// The request side shared by the catalogue's feature classes: one request
// on one function, its reply checked for length, and the log lines every
// operation writes under its class name.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "devio/base/Byte.h"

namespace devio {

class Feature;

class CatalogueRequests {
public:
    CatalogueRequests(Feature& feature, const char* className) : feature_(feature), class_name_(className) {}

    // Sends params on function; fails with CommandResponseTooShort when the
    // reply has fewer than least bytes.
    bool request(int function, const std::vector<Byte>& params, std::vector<Byte>& reply, std::size_t least,
                 const char* operation, bool useCache = false);
    bool getByte(int function, int* value, const char* operation);
    bool setByte(int function, int value, const char* operation);
    // Word index (big-endian) of the reply.
    bool getWord(int function, int index, std::uint16_t* field, const char* operation);

    // "<class>::<kind>::<callback>".
    std::string eventName(const char* kind, const char* callback) const;
    // "devio::<class>::<operation>".
    std::string qualified(const char* operation) const;
    const char* className() const { return class_name_; }

private:
    Feature& feature_;
    const char* const class_name_;
};

}  // namespace devio
