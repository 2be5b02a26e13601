# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DSYMBOL=<name> -P EmbedBinary.cmake
# Writes a C++ source holding the bytes of INPUT as a constant array
# <SYMBOL> and its length <SYMBOL>Size, in namespace NAMESPACE.
foreach(var INPUT OUTPUT NAMESPACE SYMBOL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "EmbedBinary.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT EXISTS "${INPUT}")
  message(FATAL_ERROR "EmbedBinary.cmake: ${INPUT} does not exist")
endif()

file(SIZE "${INPUT}" size)
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes to a line keeps the file readable and diffable.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
if(size EQUAL 0)
  set(bytes "0")  # an array needs one element; the size below stays 0
endif()

set(content "// Generated from ${INPUT} by EmbedBinary.cmake; do not edit.
#include <cstddef>
#include <cstdint>

namespace ${NAMESPACE} {

extern const std::uint8_t ${SYMBOL}[];
extern const std::size_t ${SYMBOL}Size;

alignas(16) const std::uint8_t ${SYMBOL}[] = {
    ${bytes}
};
const std::size_t ${SYMBOL}Size = ${size};

}  // namespace ${NAMESPACE}
")
# Rewrite only on change so that dependants are not rebuilt for nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
