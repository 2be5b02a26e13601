/*
 * Derives a top-level collection's capabilities by walking its tree depth first. Report lengths
 * sum field bits per report id and kind. Each non-constant field adds button or value caps to the
 * count of its report kind. Output caps are also recorded one by one in caps. The input and output
 * counts are written into the result.
 */
#include "devio/platform/HidCollectionCapsBuilder.h"

#include <algorithm>

namespace devio {

namespace {

// Visits a node's own fields before its children's, in declaration order, so the recorded output
// caps follow that order.
template <typename Visit>
void forEachField(const HidCollectionNode& node, const Visit& visit) {
    for (const HidReportField& f : node.fields) visit(f);
    for (const HidCollectionNode& child : node.children) forEachField(child, visit);
}

// Counts the node and all its descendants; each total saturates at 0xFFFF rather than wrapping.
std::uint16_t countNodes(const HidCollectionNode& node) {
    std::uint32_t n = 1;
    for (const HidCollectionNode& child : node.children) n += countNodes(child);
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(n, 0xFFFF));
}

// Arrays (not variable) and one-bit variables become button caps; a variable wider than one bit
// becomes a value cap.
bool isButton(const HidReportField& f) { return !f.isVariable() || f.reportSize == 1; }

struct KindCounts {
    std::uint64_t buttonCaps = 0;
    std::uint64_t valueCaps = 0;
    std::uint64_t dataIndices = 0;
};

std::uint16_t clamp16(std::uint64_t v) { return static_cast<std::uint16_t>(std::min<std::uint64_t>(v, 0xFFFF)); }

// Number of usages a range covers: {5,7} gives 3. It is computed in 64 bits, so {0,0xFFFFFFFF}
// gives 2^32 without overflow.
std::uint64_t indicesOf(const HidUsageRange& r) { return std::uint64_t{r.last} - r.first + 1; }

// The usages that get caps: a variable item uses at most one usage per
// element; an item without usages still gets one cap with usage 0.
std::vector<HidUsageRange> capUsages(const HidReportField& f) {
    std::vector<HidUsageRange> usages = f.usages;
    if (usages.empty()) usages.push_back({0, 0});
    if (f.isVariable()) {
        std::uint64_t elements = 0;
        std::size_t keep = 0;
        // Keeps usages until they cover reportCount elements, at least one. With count 2 and
        // usages {1,1},{2,2},{3,3}, the first two are kept.
        while (keep < usages.size() && elements < std::max<std::uint64_t>(f.reportCount, 1)) {
            elements += indicesOf(usages[keep]);
            ++keep;
        }
        usages.resize(keep);
    }
    return usages;
}

// Adds one cap per usage from capUsages to counts; the caps are recorded only when outputCaps is
// given.
void addCaps(const HidReportField& f, KindCounts& counts, HidCollectionCaps* outputCaps) {
    const std::vector<HidUsageRange> usages = capUsages(f);
    const bool button = isButton(f);
    // Elements not yet given to a value cap, so the value caps of one field together describe
    // exactly reportCount elements.
    std::uint64_t remaining = f.reportCount;
    for (std::size_t k = 0; k < usages.size(); ++k) {
        const HidUsageRange& u = usages[k];
        const bool range = u.first != u.last;
        const bool last = k + 1 == usages.size();
        counts.dataIndices += indicesOf(u);
        if (button) {
            ++counts.buttonCaps;
            if (outputCaps) outputCaps->outputButtonCaps.push_back({f.reportId, range, static_cast<std::uint16_t>(u.first)});
            continue;
        }
        ++counts.valueCaps;
        // Each single usage takes one element; the last one takes the rest.
        std::uint64_t count = range ? std::min(remaining, indicesOf(u)) : 1;
        // With reportCount 4 and usages {1,1},{5,6}, the single usage takes 1 element and the last
        // range takes the remaining 3, though it names only 2 usages.
        if (last) count = remaining;
        remaining -= std::min(remaining, count);
        if (outputCaps) {
            outputCaps->outputValueCaps.push_back({f.reportId, clamp16(f.reportSize), clamp16(count), range,
                                                   static_cast<std::uint16_t>(u.first)});
        }
    }
}

}  // namespace

std::map<std::uint8_t, std::uint16_t> HidCollectionCapsBuilder::reportLengths(const HidCollectionNode& topLevel,
                                                                               HidReportKind kind) {
    std::map<std::uint8_t, std::uint64_t> bits;
    forEachField(topLevel, [&](const HidReportField& f) {
        if (f.kind == kind) bits[f.reportId] += f.bits();
    });
    std::map<std::uint8_t, std::uint16_t> lengths;
    // Bytes are rounded up and one is added for the id byte even under id 0: 12 bits give 2 + 1 =
    // 3.
    for (const auto& [id, b] : bits) lengths[id] = clamp16((b + 7) / 8 + 1);
    return lengths;
}

HidCollectionCaps HidCollectionCapsBuilder::build(const HidCollectionNode& topLevel) {
    HidCollectionCaps caps;
    caps.usagePage = topLevel.usagePage();
    caps.usage = topLevel.usageId();
    // The collection's length for a kind is its longest report of that kind; 0 when it has none.
    const auto longest = [&](HidReportKind kind) {
        std::uint16_t n = 0;
        for (const auto& [id, length] : reportLengths(topLevel, kind)) n = std::max(n, length);
        return n;
    };
    caps.inputReportLength = longest(HidReportKind::Input);
    caps.outputReportLength = longest(HidReportKind::Output);
    caps.featureReportLength = longest(HidReportKind::Feature);
    caps.numberLinkCollectionNodes = countNodes(topLevel);
    KindCounts input;
    KindCounts output;
    KindCounts feature;
    forEachField(topLevel, [&](const HidReportField& f) {
        // Constant padding counts in report lengths but gets no cap.
        if (f.isConstant()) return;
        switch (f.kind) {
        case HidReportKind::Input: addCaps(f, input, nullptr); break;
        case HidReportKind::Output: addCaps(f, output, &caps); break;
        case HidReportKind::Feature: addCaps(f, feature, nullptr); break;
        }
    });
    caps.numberInputButtonCaps = clamp16(input.buttonCaps);
    caps.numberInputValueCaps = clamp16(input.valueCaps);
    caps.numberInputDataIndices = clamp16(input.dataIndices);
    caps.numberOutputButtonCaps = clamp16(output.buttonCaps);
    caps.numberOutputValueCaps = clamp16(output.valueCaps);
    caps.numberOutputDataIndices = clamp16(output.dataIndices);
    return caps;
}

std::vector<HidCollectionCaps> HidCollectionCapsBuilder::buildAll(const HidReportDescriptor& descriptor) {
    std::vector<HidCollectionCaps> all;
    all.reserve(descriptor.collections.size());
    for (const HidCollectionNode& c : descriptor.collections) all.push_back(build(c));
    return all;
}

}  // namespace devio
