#pragma once
/// \file
/// An open HID node. Every operation is safe from any thread: one thread may
/// block in read() while another writes, raises the stop signal or closes.

#include <chrono>
#include <string>
#include <vector>

#include "devio/Export.h"
#include "devio/platform/HidTypes.h"

namespace devio {

class DEVIO_API IHidHandle {
public:
    virtual ~IHidHandle() = default;

    virtual const std::string& path() const = 0;

    virtual HostResult<HidAttributes> attributes() = 0;
    virtual HidCapsResult capabilities() = 0;
    // Product string as the host stores it (UTF-16 code units).
    virtual HostResult<std::u16string> productString() = 0;
    // The raw report descriptor, for hosts that give it (a HID trace keeps
    // it); others fail with error 0.
    virtual HostResult<std::vector<std::uint8_t>> reportDescriptor() {
        return HostResult<std::vector<std::uint8_t>>::failure(0);
    }

    // Blocks until an input report arrives (at most maxLength bytes are
    // kept), the device leaves (Gone), the stop signal is raised (Stopped),
    // the handle is closed (Closed) or the time limit passes (Timeout).
    virtual HidReadResult read(std::size_t maxLength,
                               std::chrono::milliseconds timeout = kHidWaitForever) = 0;
    // The stop signal stays raised until resetStop(), so a read that starts
    // after stopRead() returns Stopped at once.
    virtual void stopRead() = 0;
    virtual void resetStop() = 0;

    // Sends one output report (report id first, already padded by the
    // caller). Waits at most timeout for the host to take it.
    virtual HidWriteResult write(const std::vector<std::uint8_t>& report,
                                 std::chrono::milliseconds timeout) = 0;

    // Idempotent; a blocked read returns Closed. Reports that had arrived
    // before are still read first: closing on the device's removal must not
    // lose its last answer.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
};

}  // namespace devio
