#pragma once
// Text conversions shared by the hardware layer. Paths and instance ids from
// the host are lower-cased on the way in so that an arrival path and an
// enumerated path of the same node compare equal.

#include <string>
#include <string_view>

namespace devio::hidtext {

// Lower-cases ASCII letters; other bytes (UTF-8 sequences) stay.
std::string lowerCase(std::string_view text);

// UTF-16 from the host to UTF-8, then lower case. Unpaired surrogates become
// U+FFFD.
std::string hostToNarrow(std::u16string_view text);

// The same without the case change (a product string as the host gave it).
std::string hostToUtf8(std::u16string_view text);

// UTF-8 to UTF-16 without case change; invalid bytes become U+FFFD.
std::u16string narrowToHost(std::string_view text);

}  // namespace devio::hidtext
