/*
 * Reads a HID trace text back into a HidTrace one line at a time, and refuses the whole trace at
 * the first line that does not fit. run() splits the text into lines. line() checks the header and
 * the time, then hands the keyword to record(), which fills node facts, handles and steps and
 * passes gatt- keywords to gattRecord(). Malformed input throws BadLine, which run() turns into an
 * error that names the line. State carried between lines ties the records together: the open
 * handles, the caps record and GATT listing whose lines must follow, and the reader and notifier
 * chosen since the last write.
 */
#include "devio/platform/HidTraceParser.h"

#include <set>
#include <type_traits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "devio/platform/GattTraceText.h"
#include "devio/platform/HidText.h"
#include "devio/platform/HidTraceText.h"

namespace devio {

namespace {

using Text = HidTraceText;

// A line that does not fit the format; caught once per parse.
struct BadLine : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Splits on runs of spaces and tabs and never yields an empty token, so callers may read the first
// character of any word. A blank line gives no words.
std::vector<std::string_view> split(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

class Parser {
public:
    // Works on views into text, so text must outlive the call. The size limit is checked before
    // any line is read, so an oversized trace is refused without being parsed.
    HidTraceParseResult run(std::string_view text) {
        HidTraceParseResult result;
        if (text.size() > HidTraceParser::kMaxBytes) {
            result.error = "the trace is larger than " + std::to_string(HidTraceParser::kMaxBytes >> 20) + " MiB";
            return result;
        }
        try {
            std::size_t start = 0;
            while (start < text.size()) {
                // The last line may lack a newline. A trailing newline adds no extra empty line,
                // because start then equals the size and the loop ends.
                std::size_t end = text.find('\n', start);
                if (end == std::string_view::npos) end = text.size();
                ++lineNo_;
                line(text.substr(start, end - start));
                start = end + 1;
            }
            if (!sawHeader_) throw BadLine("not a HID trace (the first line must be '" + std::string(HidTrace::kMagic) +
                                           " " + std::to_string(HidTrace::kVersion) + "')");
            // A GATT listing that still owes lines at the end of the text is an error. The empty
            // keyword matches no listing entry.
            listingComplete({});
            result.trace = std::move(trace_);
        } catch (const BadLine& bad) {
            result.error = "line " + std::to_string(lineNo_ == 0 ? 1 : lineNo_) + ": " + bad.what();
        }
        return result;
    }

private:
    // Length is checked before splitting, which bounds the work any single line costs. A trailing
    // carriage return is dropped so that CRLF files read the same.
    void line(std::string_view raw) {
        if (raw.size() > HidTraceParser::kMaxLineBytes) throw BadLine("line too long");
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        // Everything goes to header() until it succeeds, so the first line must be the header
        // itself, not a comment or a blank line.
        if (!sawHeader_) return header(raw);
        const auto words = split(raw);
        // Words are never empty, so words[0][0] is safe. After the header, blank lines and lines
        // whose first word starts with '#' are skipped.
        if (words.empty() || words[0][0] == '#') return;
        if (words.size() < 2) throw BadLine("a time and a keyword expected");
        const std::int64_t micros = time(words[0]);
        // Holds the arguments after the time and keyword, as views into the current line. arg(0)
        // is the first argument, not the keyword.
        words_ = std::vector<std::string_view>(words.begin() + 2, words.end());
        record(words[1], micros);
    }

    void header(std::string_view raw) {
        const auto words = split(raw);
        if (words.size() != 2 || words[0] != HidTrace::kMagic) {
            throw BadLine("not a HID trace (the first line must be '" + std::string(HidTrace::kMagic) + " " +
                          std::to_string(HidTrace::kVersion) + "')");
        }
        // The version word must parse as decimal and equal kVersion exactly.
        const auto version = Text::number(words[1], 10, 1000000);
        if (!version || *version != HidTrace::kVersion) {
            throw BadLine("trace format version " + std::string(words[1]) + " is not supported (this program reads " +
                          std::to_string(HidTrace::kVersion) + ")");
        }
        sawHeader_ = true;
    }

    std::int64_t time(std::string_view word) {
        // Seconds with an optional fraction of exactly six digits: '12.000345' gives 12000345,
        // '12' gives 12000000, and '12.5' is refused. Equal times are allowed; a smaller one is
        // not.
        const std::size_t dot = word.find('.');
        const auto whole = Text::number(word.substr(0, dot), 10, 10'000'000);
        std::optional<std::uint64_t> fraction = 0;
        if (dot != std::string_view::npos) {
            const std::string_view digits = word.substr(dot + 1);
            fraction = digits.size() == 6 ? Text::number(digits, 10, 999999) : std::nullopt;
        }
        if (!whole || !fraction) throw BadLine("bad time '" + std::string(word) + "' (seconds.micros expected)");
        // Whole seconds are at most 10,000,000, so the product stays near 1e13, far inside
        // int64_t.
        const auto micros = static_cast<std::int64_t>(*whole * 1000000 + *fraction);
        if (micros < lastMicros_) throw BadLine("the time goes backwards");
        lastMicros_ = micros;
        return micros;
    }

    // Arguments of the current record.
    std::string_view arg(std::size_t i) const {
        // Indices count arguments after the keyword; the message numbers them from 1.
        if (i >= words_.size()) throw BadLine("missing argument " + std::to_string(i + 1));
        return words_[i];
    }
    void argsAtMost(std::size_t n) const {
        // Fails when a record has more than n arguments and names the first extra one:
        // argsAtMost(1) on 'close h1 x' names 'x'.
        if (words_.size() > n) throw BadLine("unexpected '" + std::string(words_[n]) + "'");
    }
    std::string text(std::size_t i) const {
        // Texts are tokens as the format describes (%XX escapes, '-' for the empty text); an
        // unreadable token comes back empty from Text::untoken.
        auto t = Text::untoken(arg(i));
        if (!t) throw BadLine("bad text '" + std::string(arg(i)) + "'");
        return *t;
    }
    std::uint64_t number(std::size_t i, int base, std::uint64_t max) const {
        const auto n = Text::number(arg(i), base, max);
        if (!n) throw BadLine("bad number '" + std::string(arg(i)) + "'");
        return *n;
    }
    HostError error(std::size_t i) const { return static_cast<HostError>(number(i, 10, 0xffffffffu)); }
    bool okOrError(std::size_t i) const {
        if (arg(i) == "ok") return true;
        if (arg(i) == "error") return false;
        throw BadLine("'ok' or 'error' expected, not '" + std::string(arg(i)) + "'");
    }
    std::vector<std::uint8_t> bytes(std::size_t from) const {
        // The count is checked before decoding, so an overlong byte list fails without building a
        // large vector.
        if (words_.size() > from + HidTraceParser::kMaxReportBytes) throw BadLine("report too long");
        std::vector<std::uint8_t> out;
        for (std::size_t i = from; i < words_.size(); ++i) {
            const auto b = Text::byte(words_[i]);
            if (!b) throw BadLine("bad byte '" + std::string(words_[i]) + "'");
            out.push_back(*b);
        }
        return out;
    }
    std::pair<HidIoStatus, HostError> outcome(std::size_t i) const {
        const std::string_view word = arg(i);
        // An outcome is a status word with an optional '/errno'. 'timeout/110' gives the timeout
        // status and 110; a word with no slash keeps error 0.
        const std::size_t slash = word.find('/');
        const auto status = Text::status(word.substr(0, slash));
        std::optional<std::uint64_t> error = 0;
        if (slash != std::string_view::npos) error = Text::number(word.substr(slash + 1), 10, 0xffffffffu);
        if (!status || !error) throw BadLine("bad outcome '" + std::string(word) + "'");
        return {*status, static_cast<HostError>(*error)};
    }
    // "key=value" with the expected key.
    std::uint64_t field(std::size_t i, std::string_view key, int base, std::uint64_t max) const {
        const std::string_view word = arg(i);
        // The key must be followed by '=' and at least one character. With key 'page', 'page=ff'
        // in base 16 gives 0xff, while 'page' and 'pages=1' are refused.
        if (word.size() <= key.size() || word.substr(0, key.size()) != key || word[key.size()] != '=') {
            throw BadLine(std::string(key) + "=... expected, not '" + std::string(word) + "'");
        }
        const auto n = Text::number(word.substr(key.size() + 1), base, max);
        if (!n) throw BadLine("bad value in '" + std::string(word) + "'");
        return *n;
    }
    std::uint16_t field16(std::size_t i, std::string_view key, int base) const {
        return static_cast<std::uint16_t>(field(i, key, base, 0xffff));
    }
    std::string handlePath(std::string_view word) const {
        // Maps h<n> to the path its open record named. A number that no open record gave is an
        // error, so read, write and close records always belong to a known node.
        const auto n = word.size() > 1 && word[0] == 'h' ? Text::number(word.substr(1), 10, ~0ull) : std::nullopt;
        if (!n) throw BadLine("bad handle '" + std::string(word) + "'");
        const auto found = handles_.find(*n);
        if (found == handles_.end()) throw BadLine("handle " + std::string(word) + " was never opened");
        return found->second;
    }
    HidTraceNode& node(const std::string& path) {
        // Bounds the node map so that a trace cannot grow it without limit. operator[] creates an
        // empty node the first time a path is mentioned.
        if (trace_.nodes.size() > 100000) throw BadLine("too many nodes");
        return trace_.nodes[path];
    }

    void record(std::string_view keyword, std::int64_t micros) {
        // Runs first so that, while a GATT listing still owes lines, only that listing's entry
        // keyword is accepted.
        listingComplete(keyword);
        HidTraceStep step;
        step.line = lineNo_;
        step.micros = micros;
        // Every keyword starting with 'gatt-' goes to gattRecord(), which refuses the ones it does
        // not know.
        if (keyword.substr(0, 5) == "gatt-") {
            gattRecord(keyword, std::move(step));
        } else if (keyword == "monitor") {
            const bool ok = okOrError(0);
            argsAtMost(ok ? 1 : 2);
            // Only the first monitor record counts. If 'monitor error 5' comes first, monitorError
            // is 5, and later monitor records change nothing.
            if (!monitorSeen_) trace_.monitorError = ok ? std::nullopt : std::optional<HostError>(error(1));
            monitorSeen_ = true;
        } else if (keyword == "node") {
            argsAtMost(2);
            // Stores the instance number as given; a later node record for the same path
            // overwrites it.
            node(text(0)).instanceNumber = static_cast<std::uint32_t>(number(1, 10, 0xffffffffu));
        } else if (keyword == "enumerate") {
            step.kind = HidTraceStepKind::Enumerate;
            step.enumerateOk = okOrError(0);
            if (step.enumerateOk) {
                // A successful enumerate may list any number of paths, including none.
                for (std::size_t i = 1; i < words_.size(); ++i) step.paths.push_back(text(i));
            } else {
                argsAtMost(3);
                step.error = error(1);
                step.failedCall = text(2);
            }
            trace_.steps.push_back(std::move(step));
        } else if (keyword == "instance" || keyword == "parent") {
            const std::string key = text(0);
            argsAtMost(3);
            const auto value = okOrError(1) ? HostResult<std::string>::success(text(2))
                                            : HostResult<std::string>::failure(error(2));
            // Both keep the first answer for a key: the instance slot is filled only once, and map
            // emplace leaves an existing parent entry untouched.
            if (keyword == "instance") {
                auto& slot = node(key).instance;
                if (!slot) slot = value;
            } else {
                if (trace_.parents.size() > 100000) throw BadLine("too many parents");
                trace_.parents.emplace(key, value);
            }
        } else if (keyword == "open") {
            HidTraceNode& n = node(text(0));
            argsAtMost(3);
            if (okOrError(1)) {
                const std::string_view word = arg(2);
                const auto id = word.size() > 1 && word[0] == 'h' ? Text::number(word.substr(1), 10, ~0ull) : std::nullopt;
                // The path named here is the one later write, read and close records reach through
                // h<n>. Because handles_ is never erased, a number used twice in one trace is
                // refused even after a close.
                if (!id || !handles_.emplace(*id, text(0)).second) throw BadLine("bad or reused handle '" + std::string(word) + "'");
                n.opens.push_back(0);
            } else {
                n.opens.push_back(error(2));
            }
            if (n.opens.size() > 100000) throw BadLine("too many opens");
        } else if (keyword == "open-hint") {
            argsAtMost(2);
            HidTraceNode& n = node(text(0));
            if (n.openHint.empty()) n.openHint = text(1);
        } else if (keyword == "attributes") {
            HidTraceNode& n = node(text(0));
            if (okOrError(1)) {
                argsAtMost(5);
                // Vendor, product and version are hex up to 0xffff. They are parsed and checked
                // even when an earlier attributes record already counts.
                const HidAttributes a{static_cast<std::uint16_t>(number(2, 16, 0xffff)),
                                      static_cast<std::uint16_t>(number(3, 16, 0xffff)),
                                      static_cast<std::uint16_t>(number(4, 16, 0xffff))};
                if (!n.attributes) n.attributes = HostResult<HidAttributes>::success(a);
            } else {
                argsAtMost(3);
                if (!n.attributes) n.attributes = HostResult<HidAttributes>::failure(error(2));
            }
        } else if (keyword == "product") {
            HidTraceNode& n = node(text(0));
            argsAtMost(3);
            // The product text is stored as UTF-16, converted with narrowToHost, which is the form
            // productString() returns.
            const auto value = okOrError(1) ? HostResult<std::u16string>::success(hidtext::narrowToHost(text(2)))
                                            : HostResult<std::u16string>::failure(error(2));
            if (!n.product) n.product = value;
        } else if (keyword == "descriptor") {
            HidTraceNode& n = node(text(0));
            // The bytes are parsed only for the first descriptor of a node; later descriptor
            // records are not read.
            if (!n.descriptor) n.descriptor = bytes(1);
        } else if (keyword == "caps") {
            caps();
        } else if (keyword == "collection" || keyword == "out-value" || keyword == "out-button") {
            collectionPart(keyword);
        } else if (keyword == "write" || keyword == "read") {
            step.path = handlePath(arg(0));
            const auto [status, err] = outcome(1);
            step.status = status;
            step.error = err;
            step.bytes = bytes(2);
            // A write starts a new window: the reader and notifier choices are forgotten, so after
            // it the first handle to read each node counts again.
            if (keyword == "write") {
                if (step.bytes.empty()) throw BadLine("a write without bytes");
                step.kind = HidTraceStepKind::Write;
                ++trace_.writes;
                readers_.clear();
                notifiers_.clear();
            } else {
                step.kind = HidTraceStepKind::Read;
                // An Ok read must carry bytes; a read with any other status may have none.
                if (status == HidIoStatus::Ok && step.bytes.empty()) throw BadLine("a read without bytes");
                // Another handle on the same node got the same reports.
                const std::uint64_t handle = handleNumber(arg(0));
                // emplace keeps the first handle seen for the node since the last write. With h1
                // and h2 open on one node, if h2 reads first, h1's reads are dropped until the
                // next write.
                if (readers_.emplace(step.path, handle).first->second != handle) return;
            }
            trace_.steps.push_back(std::move(step));
        } else if (keyword == "close") {
            argsAtMost(1);
            // Only checks that the handle was opened. The mapping stays, so its number cannot be
            // opened again.
            handlePath(arg(0));
        } else if (keyword == "arrival" || keyword == "removal") {
            argsAtMost(1);
            step.kind = keyword == "arrival" ? HidTraceStepKind::Arrival : HidTraceStepKind::Removal;
            step.path = text(0);
            trace_.steps.push_back(std::move(step));
        } else {
            throw BadLine("unknown record '" + std::string(keyword) + "'");
        }
        // Bounds the step list across all record kinds; the check runs after the step is added.
        if (trace_.steps.size() > 10'000'000) throw BadLine("too many records");
    }

    // Only called after handlePath() has accepted the same word, which is why the number is taken
    // without a check.
    std::uint64_t handleNumber(std::string_view word) const { return *Text::number(word.substr(1), 10, ~0ull); }

    // ---- GATT records ----

    void gattRecord(std::string_view keyword, HidTraceStep step) {
        if (keyword == "gatt-host") {
            // gatt-host takes no arguments and only sets a flag.
            argsAtMost(0);
            trace_.gattHost = true;
        } else if (keyword == "gatt-find") {
            gattFind(std::move(step));
        } else if (keyword == "gatt-watch") {
            step.kind = HidTraceStepKind::GattWatch;
            step.uuid = text(0);
            const bool ok = okOrError(1);
            // A successful watch takes nothing after 'ok'; a failed one takes exactly one errno.
            argsAtMost(ok ? 2 : 3);
            if (!ok) step.error = error(2);
            trace_.steps.push_back(std::move(step));
        } else if (keyword == "gatt-arrival" || keyword == "gatt-removal") {
            argsAtMost(2);
            step.kind = keyword == "gatt-arrival" ? HidTraceStepKind::GattArrival : HidTraceStepKind::GattRemoval;
            step.path = text(0);
            step.uuid = text(1);
            trace_.steps.push_back(std::move(step));
        } else if (keyword == "gatt-open") {
            gattOpen();
        } else if (keyword == "gatt-modalias") {
            argsAtMost(2);
            auto& modalias = gattService(text(0)).modalias;
            if (!modalias) modalias = text(1);
        } else if (keyword == "gatt-read") {
            gattRead();
        } else if (keyword == "gatt-notifications") {
            gattNotifications();
        } else if (keyword == "gatt-write" || keyword == "gatt-notify") {
            gattTraffic(keyword, std::move(step));
        } else if (keyword == "gatt-close") {
            argsAtMost(1);
            gattHandlePath(arg(0));
        } else if (!gattListing(keyword)) {
            throw BadLine("unknown record '" + std::string(keyword) + "'");
        }
    }

    // Works like enumerate with the service UUID first: paths follow 'ok' from argument 2, and a
    // failure carries only the errno.
    void gattFind(HidTraceStep step) {
        step.kind = HidTraceStepKind::GattFind;
        step.uuid = text(0);
        step.enumerateOk = okOrError(1);
        if (step.enumerateOk) {
            for (std::size_t i = 2; i < words_.size(); ++i) step.paths.push_back(text(i));
        } else {
            argsAtMost(3);
            step.error = error(2);
        }
        trace_.steps.push_back(std::move(step));
    }

    void gattRead() {
        HidTraceGattService& s = gattService(text(0));
        const bool ok = okOrError(2);
        if (!ok) argsAtMost(4);
        // The answer for an object id is read and checked every time, but try_emplace keeps the
        // first one. A successful read may carry no bytes.
        const auto value = ok ? HostResult<std::vector<std::uint8_t>>::success(bytes(3))
                              : HostResult<std::vector<std::uint8_t>>::failure(error(3));
        s.values.try_emplace(text(1), value);  // the first answer counts
    }

    void gattOpen() {
        const std::string path = text(0);
        HidTraceGattService& s = gattService(path);
        argsAtMost(3);
        if (okOrError(1)) {
            const std::string_view word = arg(2);
            // GATT handles are g<n>, numbered apart from HID h<n> handles and, like them, never
            // reused within a trace.
            const auto id = word.size() > 1 && word[0] == 'g' ? Text::number(word.substr(1), 10, ~0ull) : std::nullopt;
            if (!id || !gattHandles_.emplace(*id, path).second) {
                throw BadLine("bad or reused GATT handle '" + std::string(word) + "'");
            }
            s.opens.push_back(0);
        } else {
            s.opens.push_back(error(2));
        }
        if (s.opens.size() > 100000) throw BadLine("too many opens");
    }

    void gattNotifications() {
        HidTraceGattService& s = gattService(gattHandlePath(arg(0)));
        (void)text(1);  // the descriptor, which the replay does not tell apart
        if (arg(2) != "on" && arg(2) != "off") throw BadLine("'on' or 'off' expected, not '" + std::string(arg(2)) + "'");
        const bool ok = okOrError(3);
        argsAtMost(ok ? 4 : 5);
        // The outcome of each switch is kept in order; the on/off word is checked but not stored.
        s.notifications.push_back(ok ? 0 : error(4));
        if (s.notifications.size() > 10'000'000) throw BadLine("too many notification switches");
    }

    void gattTraffic(std::string_view keyword, HidTraceStep step) {
        step.path = gattHandlePath(arg(0));
        step.object = text(1);
        if (keyword == "gatt-notify") {
            step.kind = HidTraceStepKind::GattNotify;
            step.bytes = bytes(2);
            // Another handle of the same service got the same values.
            const std::uint64_t handle = *Text::number(arg(0).substr(1), 10, ~0ull);
            // The key joins the service path and the characteristic id, so each characteristic
            // picks its own counted handle. The choice is reset by every HID or GATT write.
            if (notifiers_.emplace(step.path + " " + step.object, handle).first->second != handle) return;
            trace_.steps.push_back(std::move(step));
            return;
        }
        step.kind = HidTraceStepKind::GattWrite;
        const auto kind = GattTraceText::writeKind(arg(2));
        if (!kind) throw BadLine("'with-response' or 'without-response' expected, not '" + std::string(arg(2)) + "'");
        step.writeKind = *kind;
        const auto [status, err] = outcome(3);
        // Only 'ok' and 'error/<errno>' are allowed; a GATT write takes no timeout, gone or closed
        // outcome.
        if (status != HidIoStatus::Ok && status != HidIoStatus::Error) {
            throw BadLine("a GATT write is 'ok' or 'error/<errno>', not '" + std::string(arg(3)) + "'");
        }
        step.status = status;
        step.error = err;
        step.bytes = bytes(4);
        ++trace_.gattWrites;
        // A GATT write also resets the HID readers, so both kinds of write mark the same points of
        // the run.
        readers_.clear();
        notifiers_.clear();
        trace_.steps.push_back(std::move(step));
    }

    // A listing's head or one of its lines; false for any other keyword.
    bool gattListing(std::string_view keyword) {
        if (keyword == "gatt-services") {
            HidTraceGattService& s = gattService(text(0));
            HostResult<std::vector<GattServiceRecord>>* fresh = nullptr;
            // Only the first services listing of a service is kept. A repeated listing gets no
            // slot, and its lines go to scratch.
            if (!s.services) fresh = &s.services.emplace();
            // The lines of this listing must be gatt-service records for the same path;
            // listingHead returns the vector they are appended to.
            listing_ = {"gatt-service", text(0), listingHead(fresh, 1), nullptr, nullptr};
        } else if (keyword == "gatt-included" || keyword == "gatt-characteristics" || keyword == "gatt-descriptors") {
            gattListingOf(keyword, gattService(text(0)));
        } else if (keyword == "gatt-service") {
            listingLine(keyword);
            argsAtMost(4);
            // A service line holds the path, an id, a UUID and attr=<hex> up to 0xffff.
            listing_.services->push_back({text(1), text(2), field16(3, "attr", 16)});
        } else if (keyword == "gatt-characteristic") {
            listingLine(keyword);
            argsAtMost(5);
            // The text after 'flags=' is parsed by GattTraceText::flags.
            const auto flags = GattTraceText::flags(named(4, "flags"));
            if (!flags) throw BadLine("bad flags '" + std::string(arg(4)) + "'");
            listing_.characteristics->push_back({text(1), text(2), field16(3, "attr", 16), *flags});
        } else if (keyword == "gatt-descriptor") {
            listingLine(keyword);
            argsAtMost(6);
            const auto type = GattTraceText::descriptorType(named(5, "type"));
            if (!type) throw BadLine("bad descriptor type '" + std::string(arg(5)) + "'");
            // A descriptor line names its own id and its characteristic's id before the UUID.
            listing_.descriptors->push_back({text(1), text(2), text(3), field16(4, "attr", 16), *type});
        } else {
            return false;
        }
        return true;
    }

    void gattListingOf(std::string_view keyword, HidTraceGattService& s) {
        const std::string path = text(0);
        const std::string key = text(1);
        // try_emplace tells whether the key is new, so only the first listing for a service or
        // characteristic id gets the slot. Included services are listed with gatt-service lines,
        // like the top-level listing.
        if (keyword == "gatt-characteristics") {
            const auto [slot, fresh] = s.characteristics.try_emplace(key);
            listing_ = {"gatt-characteristic", path, nullptr, listingHead(fresh ? &slot->second : nullptr, 2), nullptr};
        } else if (keyword == "gatt-descriptors") {
            const auto [slot, fresh] = s.descriptors.try_emplace(key);
            listing_ = {"gatt-descriptor", path, nullptr, nullptr, listingHead(fresh ? &slot->second : nullptr, 2)};
        } else {
            const auto [slot, fresh] = s.included.try_emplace(key);
            listing_ = {"gatt-service", path, listingHead(fresh ? &slot->second : nullptr, 2), nullptr, nullptr};
        }
    }

    // "ok <n>" or "error <errno>" from argument i on, kept in slot unless an
    // earlier listing counts (slot null); where the n lines go.
    template <typename Record>
    std::vector<Record>* listingHead(HostResult<std::vector<Record>>* slot, std::size_t i) {
        const bool ok = okOrError(i);
        argsAtMost(i + 2);
        // 'ok 3' announces three lines. An error announces none, so pendingLines_ is 0 and no
        // lines may follow.
        const std::uint64_t n = ok ? number(i + 1, 10, HidTraceParser::kMaxGattEntries) : 0;
        pendingLines_ = n;
        // Scratch is cleared at each head, so the lines of repeated listings are parsed and
        // checked but never pile up.
        scratch<Record>()->clear();
        if (!slot) {
            // An uncounted error head still has its errno checked.
            if (!ok) error(i + 1);
            return scratch<Record>();
        }
        *slot = ok ? HostResult<std::vector<Record>>::success({}) : HostResult<std::vector<Record>>::failure(error(i + 1));
        // The returned pointer stays valid while the lines follow, because it points into a
        // std::map element, which later insertions do not move.
        return ok ? &*slot->value : scratch<Record>();
    }

    template <typename Record>
    std::vector<Record>* scratch() {
        // Picks the scratch vector by record type at compile time.
        if constexpr (std::is_same_v<Record, GattServiceRecord>) return &scratchServices_;
        if constexpr (std::is_same_v<Record, GattCharacteristicRecord>) return &scratchCharacteristics_;
        if constexpr (std::is_same_v<Record, GattDescriptorRecord>) return &scratchDescriptors_;
    }

    void listingLine(std::string_view keyword) {
        // A line must match the announced entry keyword and path and fit in the announced count;
        // each accepted line uses up one.
        if (pendingLines_ == 0 || keyword != listing_.entry || text(0) != listing_.path) {
            throw BadLine("a " + std::string(keyword) + " line outside its listing");
        }
        --pendingLines_;
    }

    // Every line a listing announced comes before any other record.
    void listingComplete(std::string_view keyword) const {
        // Example: after 'gatt-services p ok 2' and one gatt-service line, any other record fails
        // with 'announced 1 more gatt-service lines'.
        if (pendingLines_ == 0 || keyword == listing_.entry) return;
        throw BadLine("the listing above announced " + std::to_string(pendingLines_) + " more " + listing_.entry +
                      " lines");
    }

    // The text after "<key>=".
    std::string_view named(std::size_t i, std::string_view key) const {
        // Unlike field(), returns the raw text after '=' for a caller that parses it itself.
        const std::string_view word = arg(i);
        if (word.size() <= key.size() || word.substr(0, key.size()) != key || word[key.size()] != '=') {
            throw BadLine(std::string(key) + "=... expected, not '" + std::string(word) + "'");
        }
        return word.substr(key.size() + 1);
    }

    std::string gattHandlePath(std::string_view word) const {
        // Same rule as handlePath(), for g<n> handles against the GATT handle map.
        const auto n = word.size() > 1 && word[0] == 'g' ? Text::number(word.substr(1), 10, ~0ull) : std::nullopt;
        if (!n) throw BadLine("bad GATT handle '" + std::string(word) + "'");
        const auto found = gattHandles_.find(*n);
        if (found == gattHandles_.end()) throw BadLine("GATT handle " + std::string(word) + " was never opened");
        return found->second;
    }

    HidTraceGattService& gattService(const std::string& path) {
        // Same bound as for nodes; operator[] creates the service the first time its path is
        // mentioned.
        if (trace_.gattServices.size() > 100000) throw BadLine("too many GATT services");
        return trace_.gattServices[path];
    }

    void caps() {
        const std::string path = text(0);
        HidTraceNode& n = node(path);
        // Cleared before the repeat check, so collection lines after a repeated caps record find
        // no target and are skipped.
        capsTarget_.clear();
        if (n.caps) return;  // the first answer counts
        HidCapsResult r;
        if (okOrError(1)) {
            argsAtMost(3);
            // A successful caps record announces how many collection lines may follow, at most
            // kMaxCollections. A failed one allows none and keeps the step and errno.
            capsLeft_ = number(2, 10, HidTraceParser::kMaxCollections);
        } else {
            argsAtMost(4);
            const auto step = Text::capsStep(arg(2));
            // None is not a failing step, so it is refused in a failure.
            if (!step || *step == HidCapsStep::None) throw BadLine("bad caps step '" + std::string(arg(2)) + "'");
            r.failedStep = *step;
            r.error = error(3);
            capsLeft_ = 0;
        }
        n.caps = r;
        capsTarget_ = path;
    }

    void collectionPart(std::string_view keyword) {
        const std::string path = text(0);
        if (path != capsTarget_) return;  // belongs to a repeated caps record
        // capsTarget_ is set only after the node's caps are filled, so the optional holds a value
        // here.
        HidCapsResult& r = *trace_.nodes[path].caps;
        if (keyword == "collection") {
            // Each collection line uses up one of the announced count and takes twelve key=value
            // fields in a fixed order after the path.
            if (capsLeft_ == 0) throw BadLine("more collections than the caps record announced");
            --capsLeft_;
            argsAtMost(13);
            HidCollectionCaps c;
            c.usagePage = field16(1, "page", 16);
            c.usage = field16(2, "usage", 16);
            c.inputReportLength = field16(3, "in", 10);
            c.outputReportLength = field16(4, "out", 10);
            c.featureReportLength = field16(5, "feature", 10);
            c.numberLinkCollectionNodes = field16(6, "links", 10);
            c.numberInputButtonCaps = field16(7, "in-buttons", 10);
            c.numberInputValueCaps = field16(8, "in-values", 10);
            c.numberInputDataIndices = field16(9, "in-indices", 10);
            c.numberOutputButtonCaps = field16(10, "out-buttons", 10);
            c.numberOutputValueCaps = field16(11, "out-values", 10);
            c.numberOutputDataIndices = field16(12, "out-indices", 10);
            r.collections.push_back(std::move(c));
            return;
        }
        // out-value and out-button lines attach to the collection read last; together they are
        // limited to kMaxCaps per collection.
        if (r.collections.empty()) throw BadLine(std::string(keyword) + " before its collection");
        HidCollectionCaps& c = r.collections.back();
        if (c.outputValueCaps.size() + c.outputButtonCaps.size() >= HidTraceParser::kMaxCaps) {
            throw BadLine("too many caps in one collection");
        }
        if (keyword == "out-value") {
            argsAtMost(6);
            // The report id is hex up to 0xff, and range must be 0 or 1, stored as a bool.
            c.outputValueCaps.push_back({static_cast<std::uint8_t>(field(1, "id", 16, 0xff)), field16(2, "bits", 10),
                                         field16(3, "count", 10), field(4, "range", 10, 1) == 1, field16(5, "usage", 16)});
        } else {
            argsAtMost(4);
            c.outputButtonCaps.push_back(
                {static_cast<std::uint8_t>(field(1, "id", 16, 0xff)), field(2, "range", 10, 1) == 1, field16(3, "usage", 16)});
        }
    }

    HidTrace trace_;
    // Views into the line being parsed, valid only while record() runs for that line.
    std::vector<std::string_view> words_;
    // Maps each handle number to the path it was opened on. Entries are never removed, which is
    // what makes a reused number an error even after close.
    std::map<std::uint64_t, std::string> handles_;
    std::map<std::string, std::uint64_t> readers_;  // node -> the handle whose reads count since the last write
    // Maps each g<n> handle number to the service path it was opened on.
    std::map<std::uint64_t, std::string> gattHandles_;
    std::map<std::string, std::uint64_t> notifiers_;  // "<service> <characteristic>" -> the handle whose values count
    // The listing whose lines come next, and how many are still to come.
    struct Listing {
        std::string entry;
        std::string path;
        std::vector<GattServiceRecord>* services = nullptr;
        std::vector<GattCharacteristicRecord>* characteristics = nullptr;
        std::vector<GattDescriptorRecord>* descriptors = nullptr;
    } listing_;
    // Lines the current listing still owes; while it is nonzero, every record other than the
    // listing's entries is refused.
    std::uint64_t pendingLines_ = 0;
    // Where the lines of a listing that does not count go.
    std::vector<GattServiceRecord> scratchServices_;
    std::vector<GattCharacteristicRecord> scratchCharacteristics_;
    std::vector<GattDescriptorRecord> scratchDescriptors_;
    // Path whose collection lines are accepted now, empty when none; capsLeft_ is how many
    // collection lines it may still take.
    std::string capsTarget_;
    std::uint64_t capsLeft_ = 0;
    // Number of the line being parsed, counted from 1; run() puts it in errors.
    std::size_t lineNo_ = 0;
    // Time of the previous record, used to refuse times that go backwards; it starts at 0.
    std::int64_t lastMicros_ = 0;
    bool sawHeader_ = false;
    // Set by the first monitor record, so that only it sets monitorError.
    bool monitorSeen_ = false;
};

}  // namespace

// Each call uses a fresh Parser, so no handle, listing or caps state carries over between traces.
HidTraceParseResult HidTraceParser::parse(std::string_view text) { return Parser().run(text); }

}  // namespace devio
