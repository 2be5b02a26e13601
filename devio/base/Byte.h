#pragma once
/// \file
/// The library's byte value: every report, payload and reply is a vector of these.

#include <cstdint>

namespace devio {

using Byte = std::uint8_t;

}  // namespace devio
