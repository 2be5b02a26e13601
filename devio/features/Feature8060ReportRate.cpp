/*
 * Implements the report rate feature as three device requests: read the supported rates, read the
 * current rate, and set it. The read and set methods check the rate against validRate (1 to 8).
 * They record a thread error code for each failure they detect themselves, so callers can tell a
 * bad reply from a bad argument.
 */
#include "devio/features/Feature8060ReportRate.h"

#include "devio/protocol/FeatureRegistration.h"

namespace devio {

namespace {

constexpr const char* kTag = "Feature8060ReportRate";

}  // namespace

DEVIO_REGISTER_FEATURE(Feature8060ReportRate, 8060);

bool Feature8060ReportRate::GetSupportedReportRates(std::uint8_t* rates) {
    std::vector<Byte> r;
    // Unlike the other two methods, this one goes through requests().request, and only the first
    // reply byte is handed back.
    if (!requests().request(0, {}, r, 1, "GetSupportedReportRates")) return false;
    if (rates != nullptr) *rates = r[0];
    return true;
}

bool Feature8060ReportRate::GetReportRate(std::uint8_t* rate) {
    constexpr const char* fn = "devio::Feature8060ReportRate::GetReportRate";
    if (rate == nullptr) {
        xLogPrint(kTag, 3, fn, "Feature8060ReportRate::GetReportRate null ptr");
        set_thread_error(Failure);
        return false;
    }
    std::vector<Byte> r;
    if (!sendFeatureCommand(1, {}, r, false)) {
        xLogPrint(kTag, 3, fn, "Feature8060ReportRate::GetReportRate failed");
        return false;
    }
    if (r.empty()) {
        xLogPrint(kTag, 3, fn, "Feature8060ReportRate::GetReportRate response too short");
        set_thread_error(CommandResponseTooShort);
        return false;
    }
    // A device reply outside 1..8 is not passed on: for example, a reply byte of 0 or 9 fails with
    // MalformedData and leaves *rate unchanged.
    if (!validRate(r[0])) {
        xLogPrint(kTag, 3, fn, "Feature8060ReportRate::GetReportRate invalid report rate");
        set_thread_error(MalformedData);
        return false;
    }
    *rate = r[0];
    xLogPrint(kTag, 3, fn, "Feature8060ReportRate::GetReportRate succeeded");
    return true;
}

bool Feature8060ReportRate::SetReportRate(std::uint8_t rate) {
    constexpr const char* fn = "devio::Feature8060ReportRate::SetReportRate";
    // The rate is checked before sending, so no request goes out for an out-of-range value. The
    // error here is Failure, unlike the MalformedData of a bad reply.
    if (!validRate(rate)) {
        xLogPrint(kTag, 3, fn, "Feature8060ReportRate::SetReportRate invalid report rate");
        set_thread_error(Failure);
        return false;
    }
    std::vector<Byte> r;
    if (sendFeatureCommand(2, {rate}, r, false)) return true;
    // The rate is logged as milliseconds, matching validRate's 1 to 8 ms range.
    xLogPrint(kTag, 3, fn, "Feature8060ReportRate::SetReportRate failed (%dms)", rate);
    return false;
}

}  // namespace devio
