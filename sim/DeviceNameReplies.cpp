/*
 * Answers the name-and-type requests from a name and type the caller passes in. Function 0 replies
 * with the name length, function 1 with a 16-byte chunk of the name, function 2 with the type, and
 * any other function with an invalid-function error. Only function 2 returns true.
 */
#include "sim/DeviceNameReplies.h"

#include "sim/TavroFrame.h"

namespace sim {

namespace {

constexpr std::size_t kChunk = 16;

}  // namespace

bool DeviceNameReplies::answer(const std::string& name, std::uint8_t type, const std::vector<std::uint8_t>& request,
                               DeviceActions& actions) {
    switch (TavroFrame::function(request)) {
    case 0:
        actions.reply(TavroFrame::reply(request, {static_cast<std::uint8_t>(name.size())}));
        return false;
    case 1: {
        // A request of four bytes or fewer reads from offset 0.
        const std::size_t offset = request.size() > 4 ? request[4] : 0;
        if (offset >= name.size()) {
            actions.reply(TavroFrame::error20(request, TavroFrame::kErrOutOfRange));
            return false;
        }
        std::vector<std::uint8_t> chunk(name.begin() + static_cast<std::ptrdiff_t>(offset), name.end());
        // The chunk is cut or zero-padded to 16 bytes; a 20-character name read at offset 16 gives
        // 4 name bytes and 12 zeros.
        chunk.resize(kChunk, 0);
        actions.reply(TavroFrame::longReply(request, chunk));
        return false;
    }
    case 2:
        actions.reply(TavroFrame::reply(request, {type}));
        return true;
    default:
        actions.reply(TavroFrame::error20(request, TavroFrame::kErrInvalidFunction));
        return false;
    }
}

}  // namespace sim
