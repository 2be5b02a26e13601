/*
 * Loads a HID trace file through the library parser and lists its written reports and its
 * non-empty read reports, each tagged with the product id of its node. load() must succeed before
 * the queries, which all read the stored trace and look up ids through productOf().
 */
#pragma once
// A HID trace file as tests look at it: parsed, with each report's product id.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "devio/platform/HidTraceParser.h"
#include "devio/platform/HidTraceText.h"

namespace r88test {

struct TracedReport {
    bool write = false;
    std::uint16_t productId = 0;
    std::string path;
    std::vector<std::uint8_t> bytes;
    std::string hex() const { return devio::HidTraceText::bytes(bytes); }
};

class HidTraceFile {
public:
    // A file that cannot be opened yields empty text.
    static std::string read(const std::string& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The parse error, or empty when the file is a trace.
    std::string load(const std::string& file) {
        const auto parsed = devio::HidTraceParser::parse(read(file));
        // A failed parse with no message still returns "no trace", so an empty return means
        // success.
        if (!parsed.trace) return parsed.error.empty() ? "no trace" : parsed.error;
        trace = *parsed.trace;
        return {};
    }

    std::uint16_t productOf(const std::string& path) const {
        const auto found = trace.nodes.find(path);
        // Unknown paths and nodes without valid attributes give 0, so productSeen(0) also matches
        // those nodes.
        if (found == trace.nodes.end() || !found->second.attributes || !found->second.attributes->ok()) return 0;
        return found->second.attributes->value->productId;
    }

    // Reports written and read with data, in order.
    std::vector<TracedReport> reports() const {
        std::vector<TracedReport> out;
        for (const auto& step : trace.steps) {
            const bool write = step.kind == devio::HidTraceStepKind::Write;
            // Reads that carried no bytes are dropped, along with every step that is neither a
            // read nor a write.
            if (!write && (step.kind != devio::HidTraceStepKind::Read || step.bytes.empty())) continue;
            out.push_back({write, productOf(step.path), step.path, step.bytes});
        }
        return out;
    }

    std::size_t count(bool write, std::uint16_t productId) const {
        std::size_t n = 0;
        // The report list is rebuilt on each call, and each match adds true, which counts as 1.
        for (const auto& r : reports()) n += r.write == write && r.productId == productId;
        return n;
    }

    bool productSeen(std::uint16_t productId) const {
        for (const auto& [path, node] : trace.nodes) {
            if (productOf(path) == productId) return true;
        }
        return false;
    }

    devio::HidTrace trace;
};

}  // namespace r88test
