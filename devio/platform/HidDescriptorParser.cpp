/*
 * Parses the short items of a HID report descriptor into collection trees. It tracks global state,
 * with Push and Pop, and local state, which holds usages and is reset after every main item.
 * Input, Output and Feature items become fields of the innermost open collection, and collections
 * nest on a stack until their End Collection. The first error stops the walk; the result carries
 * its message and the offset of the item that caused it. Limits from HidDescriptorParser bound the
 * length, nesting, push depth, usages and report sizes.
 */
#include "devio/platform/HidDescriptorParser.h"

#include <array>
#include <optional>
#include <vector>

namespace devio {

namespace {

// The two type bits of a short-item prefix; kReserved also marks a long item that was skipped.
enum ItemType : std::uint8_t { kMain = 0, kGlobal = 1, kLocal = 2, kReserved = 3 };

// Main item tags.
constexpr std::uint8_t kInput = 0x8;
constexpr std::uint8_t kOutput = 0x9;
constexpr std::uint8_t kCollection = 0xA;
constexpr std::uint8_t kFeature = 0xB;
constexpr std::uint8_t kEndCollection = 0xC;

constexpr std::uint8_t kLongItemPrefix = 0xFE;

struct Item {
    std::uint8_t type = 0;
    std::uint8_t tag = 0;
    std::uint8_t size = 0;  // data bytes: 0, 1, 2 or 4
    std::uint32_t data = 0;

    // Sign-extends the data by its byte size: a one-byte 0x81 gives -127, while data holds 129.
    // Zero-size items read as 0.
    std::int64_t signedData() const {
        switch (size) {
        case 1: return static_cast<std::int8_t>(data);
        case 2: return static_cast<std::int16_t>(data);
        case 4: return static_cast<std::int32_t>(data);
        default: return 0;
        }
    }
};

struct GlobalState {
    std::uint16_t usagePage = 0;
    std::int64_t logicalMinimum = 0;
    std::int64_t logicalMaximum = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint8_t reportId = 0;
};

struct LocalState {
    std::vector<HidUsageRange> usages;
    std::optional<std::uint32_t> usageMinimum;
    std::optional<std::uint32_t> usageMaximum;
    // 1 between a Delimiter open and its close; nesting is refused, so it never exceeds 1.
    int delimiterDepth = 0;
};

class Parser {
public:
    explicit Parser(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    HidDescriptorParseResult run() {
        // Checked before any byte is read, so an oversized descriptor fails at offset 0.
        if (bytes_.size() > HidDescriptorParser::kMaxDescriptorBytes) return fail("descriptor too long");
        while (pos_ < bytes_.size() && error_.empty()) {
            // Set before next() moves pos_, so an error's offset points at the start of the
            // failing item.
            itemStart_ = pos_;
            Item item;
            if (!next(item)) break;
            dispatch(item);
        }
        // Ending inside an open collection or delimiter is an error reported at the end offset.
        if (error_.empty() && !stack_.empty()) {
            itemStart_ = bytes_.size();
            return fail("collection not closed at end of descriptor");
        }
        if (error_.empty() && locals_.delimiterDepth != 0) {
            itemStart_ = bytes_.size();
            return fail("delimiter not closed at end of descriptor");
        }
        // Errors raised during dispatch only set error_ and end the loop; they become a result
        // here.
        if (!error_.empty()) return fail(error_);
        HidDescriptorParseResult r;
        r.ok = true;
        r.descriptor = std::move(descriptor_);
        return r;
    }

private:
    HidDescriptorParseResult fail(std::string message) {
        HidDescriptorParseResult r;
        r.error = std::move(message);
        r.offset = itemStart_;
        return r;
    }

    void setError(const char* message) {
        // Only the first error is kept; later steps of the same item cannot replace it.
        if (error_.empty()) error_ = message;
    }

    // Reads the item at pos_; false at a truncated or reserved item.
    bool next(Item& item) {
        const std::uint8_t prefix = bytes_[pos_];
        if (prefix == kLongItemPrefix) {
            // Long items: size byte, tag byte, then data. None is defined, so
            // they are skipped whole.
            if (bytes_.size() - pos_ < 3) {
                setError("truncated long item");
                return false;
            }
            // The second byte is the data size; with the prefix, size and tag bytes that makes 3 +
            // dataSize bytes, checked before pos_ moves past them.
            const std::size_t dataSize = bytes_[pos_ + 1];
            if (bytes_.size() - pos_ - 3 < dataSize) {
                setError("truncated long item");
                return false;
            }
            pos_ += 3 + dataSize;
            item.type = kReserved;
            return true;
        }
        static constexpr std::array<std::uint8_t, 4> kSizes{0, 1, 2, 4};
        // Bits 0-1 code the data size (3 means 4 bytes), bits 2-3 the type and bits 4-7 the tag.
        // 0x95 is a one-byte global item with tag 9, Report Count.
        item.size = kSizes[prefix & 0x3];
        item.type = static_cast<std::uint8_t>((prefix >> 2) & 0x3);
        item.tag = static_cast<std::uint8_t>(prefix >> 4);
        if (item.type == kReserved) {
            setError("reserved item type");
            return false;
        }
        // pos_ is still inside the buffer here, so size - pos_ - 1 cannot underflow.
        if (bytes_.size() - pos_ - 1 < item.size) {
            setError("truncated item");
            return false;
        }
        item.data = 0;
        for (std::size_t k = 0; k < item.size; ++k) {
            // Data is little endian: the bytes 0x34 0x12 give 0x1234.
            item.data |= std::uint32_t{bytes_[pos_ + 1 + k]} << (8 * k);
        }
        pos_ += 1 + item.size;
        return true;
    }

    void dispatch(const Item& item) {
        switch (item.type) {
        case kMain: main(item); break;
        case kGlobal: global(item); break;
        case kLocal: local(item); break;
        default: break;  // a skipped long item
        }
    }

    // ---- main items ----

    void main(const Item& item) {
        switch (item.tag) {
        case kInput: field(HidReportKind::Input, item.data); break;
        case kOutput: field(HidReportKind::Output, item.data); break;
        case kFeature: field(HidReportKind::Feature, item.data); break;
        case kCollection: openCollection(item.data); break;
        case kEndCollection: closeCollection(); break;
        default: setError("unknown main item"); return;
        }
        // Local state lasts only until the next main item of any kind, so usages never carry over
        // to the following item.
        locals_ = LocalState{};
    }

    void field(HidReportKind kind, std::uint32_t flags) {
        if (locals_.delimiterDepth != 0) return setError("main item inside a delimiter");
        HidReportField f;
        f.kind = kind;
        f.reportId = globals_.reportId;
        f.reportSize = globals_.reportSize;
        f.reportCount = globals_.reportCount;
        f.flags = flags;
        f.logicalMinimum = globals_.logicalMinimum;
        f.logicalMaximum = globals_.logicalMaximum;
        f.usages = std::move(locals_.usages);
        // Bits are summed per kind and report id across the whole descriptor, so one report split
        // over several collections is limited as one. Fields outside any collection still count
        // here.
        auto& total = reportBits_[static_cast<std::size_t>(kind)][f.reportId];
        total += f.bits();
        if (total > HidDescriptorParser::kMaxReportBytes * 8) return setError("report too long");
        // Fields outside every collection belong to no top-level collection.
        if (!stack_.empty()) stack_.back().fields.push_back(std::move(f));
    }

    void openCollection(std::uint32_t type) {
        if (locals_.delimiterDepth != 0) return setError("collection inside a delimiter");
        if (stack_.size() >= HidDescriptorParser::kMaxCollectionDepth) return setError("collections nested too deep");
        HidCollectionNode node;
        // Only the low byte is the type; vendor values 0x80..0xFF pass through unchanged.
        node.type = static_cast<HidCollectionType>(type & 0xFF);
        // The collection's usage is the first usage listed (the start of a range), else a pending
        // Usage Minimum. Usage Page 0x01 followed by Usage 0x02 gives 0x00010002.
        if (!locals_.usages.empty()) {
            node.usage = locals_.usages.front().first;
        } else if (locals_.usageMinimum) {
            node.usage = *locals_.usageMinimum;
        }
        stack_.push_back(std::move(node));
    }

    void closeCollection() {
        if (stack_.empty()) return setError("end collection without collection");
        HidCollectionNode node = std::move(stack_.back());
        stack_.pop_back();
        // Closing the outermost open collection makes it top level; otherwise it becomes a child
        // of the enclosing one.
        if (stack_.empty()) {
            descriptor_.collections.push_back(std::move(node));
        } else {
            stack_.back().children.push_back(std::move(node));
        }
    }

    // ---- global items ----

    void global(const Item& item) {
        switch (item.tag) {
        case 0x0: globals_.usagePage = static_cast<std::uint16_t>(item.data); break;
        case 0x1: globals_.logicalMinimum = item.signedData(); break;
        // With minimum -1, a one-byte maximum 0xFF reads as -1; with minimum 0, it reads as 255.
        case 0x2:
            // A maximum reads as signed only when the minimum is negative.
            globals_.logicalMaximum = globals_.logicalMinimum < 0 ? item.signedData() : std::int64_t{item.data};
            break;
        // Physical ranges and units do not change the report layout, so they are accepted and
        // ignored.
        case 0x3:  // physical minimum
        case 0x4:  // physical maximum
        case 0x5:  // unit exponent
        case 0x6:  // unit
            break;
        case 0x7:
            if (item.data > HidDescriptorParser::kMaxReportSize) return setError("report size too large");
            globals_.reportSize = item.data;
            break;
        case 0x8:
            // Id 0 stands for no report id, so it is refused; any accepted id marks the whole
            // descriptor as using ids.
            if (item.data == 0 || item.data > 0xFF) return setError("invalid report id");
            globals_.reportId = static_cast<std::uint8_t>(item.data);
            descriptor_.usesReportIds = true;
            break;
        case 0x9:
            if (item.data > HidDescriptorParser::kMaxReportCount) return setError("report count too large");
            globals_.reportCount = item.data;
            break;
        case 0xA:
            if (pushed_.size() >= HidDescriptorParser::kMaxPushDepth) return setError("push stack overflow");
            // Push copies all global state, including report id and usage page; Pop restores it
            // whole.
            pushed_.push_back(globals_);
            break;
        case 0xB:
            if (pushed_.empty()) return setError("pop without push");
            globals_ = pushed_.back();
            pushed_.pop_back();
            break;
        default: setError("unknown global item"); break;
        }
    }

    // ---- local items ----

    std::uint32_t extendedUsage(const Item& item) const {
        // A four-byte usage carries its own page. Shorter ones take the Usage Page current when
        // they are read, so a later Usage Page does not change them.
        if (item.size == 4) return item.data;
        return (std::uint32_t{globals_.usagePage} << 16) | (item.data & 0xFFFF);
    }

    void addUsage(HidUsageRange range) {
        if (locals_.usages.size() >= HidDescriptorParser::kMaxUsagesPerItem) return setError("too many usages");
        locals_.usages.push_back(range);
    }

    void local(const Item& item) {
        switch (item.tag) {
        case 0x0: {
            const std::uint32_t u = extendedUsage(item);
            addUsage({u, u});
            break;
        }
        case 0x1: locals_.usageMinimum = extendedUsage(item); break;
        case 0x2: locals_.usageMaximum = extendedUsage(item); break;
        case 0xA:
            if (item.data == 1) {
                if (locals_.delimiterDepth != 0) return setError("nested delimiter");
                locals_.delimiterDepth = 1;
            } else if (item.data == 0) {
                if (locals_.delimiterDepth == 0) return setError("delimiter close without open");
                locals_.delimiterDepth = 0;
            } else {
                return setError("invalid delimiter");
            }
            break;
        default: break;  // designators and strings do not shape reports
        }
        // Minimum and maximum may come in either order; once both are set they form one range.
        // Minimum 1 and Maximum 8 under page 9 give {0x90001, 0x90008}.
        if (locals_.usageMinimum && locals_.usageMaximum) {
            if (*locals_.usageMinimum > *locals_.usageMaximum) return setError("usage minimum above maximum");
            addUsage({*locals_.usageMinimum, *locals_.usageMaximum});
            locals_.usageMinimum.reset();
            locals_.usageMaximum.reset();
        }
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    std::size_t itemStart_ = 0;
    std::string error_;
    GlobalState globals_;
    LocalState locals_;
    std::vector<GlobalState> pushed_;
    std::vector<HidCollectionNode> stack_;
    // Running bit totals indexed by HidReportKind, then by report id.
    std::array<std::array<std::uint64_t, 256>, 3> reportBits_{};
    HidReportDescriptor descriptor_;
};

}  // namespace

// A fresh parser for each call, so no state carries over between descriptors.
HidDescriptorParseResult HidDescriptorParser::parse(std::span<const std::uint8_t> descriptor) {
    return Parser(descriptor).run();
}

}  // namespace devio
