/*
 * Wraps one HID node of a Win32Bus as a device: it opens and checks the node, reads it on a thread
 * of its own, writes reports to it and asks the bus whether the node is still there. open() first
 * filters nodes by vendor without opening them, then opens the node, checks its ids and
 * collections, and gives the handle to the bus, which closes it when the device leaves. Once a
 * subscriber wants reads and the device is open, a read thread runs on a ReadContext copied from
 * the device, so it can go on while the device is being destroyed. read_while_waiting lets another
 * thread borrow the handle through the ReadLease and hand what it read back to the read thread for
 * delivery. close() stops the read thread before the bus and the device close the handle.
 */
#include "devio/hardware/Win32Device.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <system_error>

#include "devio/base/ConfigurationConstants.h"
#include "devio/base/ThreadError.h"
#include "devio/hardware/HidCollectionRules.h"
#include "devio/hardware/Win32Bus.h"
#include "devio/log/xLog.h"
#include "devio/platform/HidText.h"

namespace devio {

namespace {

constexpr const char* kTag = "Win32Device";
constexpr std::size_t kTraceLimit = 256;
// At most 125 characters are kept, because the loop below stops once one more would reach this
// count.
constexpr std::size_t kProductStringUnits = 126;  // a 252-byte buffer, terminator included

// "-hid- 0x<pid> [R]: 01 02 ..." cut to the trace limit.
std::string trace_line(std::uint16_t pid, const char* direction, const std::vector<Byte>& bytes) {
    // The prefix takes at most 30 characters, so 32 bytes hold it even for the longest pid with a
    // three-letter direction.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "-hid- 0x%x %s: ", static_cast<unsigned>(pid), direction);
    std::string line = buffer;
    // Every report is traced: spelled out by hand rather than one formatted print per byte.
    constexpr char kDigits[] = "0123456789abcdef";
    // Each byte takes three characters ("ab "), so the reserve never goes past the trace limit.
    line.reserve(std::min(kTraceLimit, line.size() + 3 * bytes.size()));
    for (const Byte b : bytes) {
        // Bytes past the limit are dropped whole, not cut in half. With the 18-character prefix
        // "-hid- 0x1234 [R]: ", 79 bytes fit (18 + 237 = 255) and the 80th would reach 258.
        if (line.size() + 3 > kTraceLimit) break;
        const char hex[3] = {kDigits[b >> 4], kDigits[b & 0x0F], ' '};
        line.append(hex, sizeof hex);
    }
    return line;
}

// Takes exactly four hex digits in either case, for example "0a1F" gives 0x0A1F. Any other length
// or character gives false and leaves *value untouched.
bool parse_hex4(const std::string& text, std::uint16_t* value) {
    if (text.size() != 4) return false;
    unsigned result = 0;
    for (const char c : text) {
        result <<= 4;
        if (c >= '0' && c <= '9') {
            result |= static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            result |= static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            result |= static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
    }
    *value = static_cast<std::uint16_t>(result);
    return true;
}

}  // namespace

std::shared_ptr<Win32Device> Win32Device::create(std::weak_ptr<Win32Bus> bus, std::shared_ptr<IHidHost> host,
                                                 std::string path, std::uint32_t instance) {
    return std::make_shared<Win32Device>(std::move(bus), std::move(host), std::move(path), instance);
}

Win32Device::Win32Device(std::weak_ptr<Win32Bus> bus, std::shared_ptr<IHidHost> host, std::string path,
                         std::uint32_t instance)
    : bus_(std::move(bus)), host_(std::move(host)), path_(std::move(path)), instance_(instance) {}

Win32Device::~Win32Device() {
    xLogPrint(kTag, 2, "devio::Win32Device::~Win32Device", "Win32Device::~Win32Device enter");
    // Set before close() so that any open() racing with destruction refuses. The read state's copy
    // below stops the read thread from producing further events.
    destructed_ = true;
    {
        std::lock_guard lock(thread_mutex_);
        // read_state_ may be absent when no read thread was ever started.
        if (read_state_) read_state_->destructed = true;
    }
    close();
    xLogPrint(kTag, 2, "devio::Win32Device::~Win32Device", "Win32Device::~Win32Device exit");
}

std::shared_ptr<IHardwareBus> Win32Device::bus() { return bus_.lock(); }

bool Win32Device::is_open() const {
    std::lock_guard lock(handle_mutex_);
    return handle_ != nullptr;
}

bool Win32Device::read_thread_running() const {
    std::lock_guard lock(thread_mutex_);
    return read_state_ && read_state_->running.load();
}

// A node that alone covers every collection of its device (bit equals mask) is grouped by its own
// path. A partial node is grouped by its parent instance, so its sibling nodes share one key.
std::string Win32Device::group_key() { return collection_mask_ == collection_bit_ ? path_ : parent_instance_; }

// ---- open ----

bool Win32Device::fail_open(ErrorCode err, std::uint32_t sys, const char* str, const char* log_text) {
    set_thread_error(err, sys, str);
    xLogPrint(kTag, 2, "devio::Win32Device::open", "%s", log_text);
    return false;
}

bool Win32Device::open() {
    constexpr const char* fn = "devio::Win32Device::open";
    // A device the read thread saw leave is never reopened.
    if (removed_) {
        xLogPrint(kTag, 2, fn, "Win32Device::open exit (false, DeviceRemoved)");
        set_thread_error(DeviceRemoved);
        return false;
    }
    if (destructed_) {
        xLogPrint(kTag, 2, fn, "Win32Device::open enter/exit (false, already destructed)");
        return false;
    }
    std::shared_ptr<IHidHandle> current;
    HidNotificationId notification = 0;
    {
        std::lock_guard lock(handle_mutex_);
        current = handle_;
        notification = notification_;
    }
    // An existing handle is trusted only if the bus still tracks it as open under its notification
    // id. Otherwise it is closed and the whole open runs again.
    if (current) {
        xLogPrint(kTag, 3, fn, "Win32Device::open verifying handle that is already open");
        const auto bus = bus_.lock();
        if (notification != 0 && bus && bus->verifyDeviceNotificationHandleOpen(notification, current)) {
            xLogPrint(kTag, 3, fn, "Win32Device::open exit (true, already open)");
            return true;
        }
        close();
        xLogPrint(kTag, 2, fn, "Win32Device::open handle not valid, reopening");
    }
    xLogPrint(kTag, 2, fn, "Win32Device::open enter");
    if (path_.empty()) return fail_open(NoFilePath, 0, nullptr, "Win32Device::open exit (false, no filepath)");
    // Nodes of other vendors are skipped before opening them. This runs only until the device was
    // validated once.
    if (!validated_ && otherMakersNode()) return false;
    xLogPrint(kTag, 2, fn, "Opening device '%s'", path_.c_str());
    HostResult<std::shared_ptr<IHidHandle>> opened = host_ ? host_->open(path_)
                                                           : HostResult<std::shared_ptr<IHidHandle>>::failure(0);
    // An ok result whose handle is null counts as a failure too.
    if (!opened.ok() || !*opened.value) {
        // A bare errno does not tell the user how to get access to the node.
        const std::string hint = host_ && !opened.ok() ? host_->describeOpenError(path_, opened.error) : std::string();
        if (!hint.empty()) xLogPrint(kTag, 1, fn, "%s", hint.c_str());
        return fail_open(CreateFileFailed, opened.error, "CreateFile failed",
                         "Win32Device::open exit (false, CreateFile failed)");
    }
    std::shared_ptr<IHidHandle> handle = *opened.value;
    // Validation runs once per device, on its first successful open. Later reopens skip it and
    // keep the ids and collections found then.
    if (!validated_ && !validate(handle)) {
        handle->close();
        return false;
    }
    const auto bus = bus_.lock();
    if (!bus) {
        xLogPrint(kTag, 1, fn, "Win32Device::open could not lock bus to register handle");
        handle->close();
        set_thread_error(BusUnavailable);
        return false;
    }
    // From here on the bus owns the handle: it closes it when the device leaves and tracks it for
    // verifyDeviceNotificationHandleOpen. An id of 0 means the registration failed.
    notification = bus->registerDeviceNotificationAndTakeOwnershipOfHandle(handle);
    if (notification == 0) {
        // The bus's error is saved and restored around handle->close(), so the caller sees why the
        // registration failed.
        const ThreadError kept = thread_error();
        handle->close();
        set_thread_error(kept.err, kept.sys, kept.str);
        xLogPrint(kTag, 1, fn, "Win32Device::open exit (false, could not register device notification)");
        return false;
    }
    {
        std::lock_guard lock(handle_mutex_);
        handle_ = handle;
        notification_ = notification;
    }
    // A subscriber that came before the device was opened gets its read thread now, see
    // on_subscribe.
    if (read_wanted_) start_read_thread();
    xLogPrint(kTag, 2, fn, "Win32Device::open opened dev=%s", path_.c_str());
    xLogPrint(kTag, 2, fn, "Win32Device::open exit (true)");
    return true;
}

// Returns true when the node must not be opened, having recorded its ids and set
// NotBrisvaleDevice. No ids, the library's own kVendorId, or ids of 0/0 all return false and let
// open() go on.
bool Win32Device::otherMakersNode() {
    const std::optional<HidAttributes> ids = host_ ? host_->idsWithoutOpening(path_) : std::nullopt;
    // Ids of 0 are what a host gives when it could not read them: opening tells.
    if (!ids || ids->vendorId == kVendorId || (ids->vendorId == 0 && ids->productId == 0)) return false;
    vendor_id_ = ids->vendorId;
    product_id_ = ids->productId;
    xLogPrint(kTag, 2, "devio::Win32Device::open", "Win32Device::open vid=0x%04x pid=0x%04x (not opened)", vendor_id_,
              product_id_);
    fail_open(NotBrisvaleDevice, product_id_, nullptr, "Win32Device::open exit (false, ignoring non brisvale device)");
    return true;
}

bool Win32Device::validate(const std::shared_ptr<IHidHandle>& handle) {
    constexpr const char* fn = "devio::Win32Device::open";
    const HostResult<HidAttributes> attributes = handle->attributes();
    if (!attributes.ok()) {
        return fail_open(GetAttributesFailed, attributes.error, nullptr,
                         "Win32Device::open exit (false, HidD_GetAttributes failed)");
    }
    vendor_id_ = attributes.value->vendorId;
    product_id_ = attributes.value->productId;
    version_ = attributes.value->version;
    xLogPrint(kTag, 2, fn, "Win32Device::open vid=0x%04x pid=0x%04x ver=0x%04x", vendor_id_, product_id_, version_);
    // Ids of 0/0 are looked for in the path instead. When the path has no marker, they stay 0 and
    // the vendor check below refuses the node.
    if (vendor_id_ == 0 && product_id_ == 0 && !resolve_ids_from_path()) {
        return fail_open(NotBrisvaleDevice, 0, nullptr, "Win32Device::open exit (false, unreadable ids in path)");
    }
    if (vendor_id_ != kVendorId) {
        return fail_open(NotBrisvaleDevice, product_id_, nullptr,
                         "Win32Device::open exit (false, ignoring non brisvale device)");
    }
    // The switch names which capabilities step failed, so the thread error says which host query
    // broke.
    const HidCapsResult caps = handle->capabilities();
    switch (caps.failedStep) {
    case HidCapsStep::None:
        break;
    case HidCapsStep::PreparsedData:
        return fail_open(GetPreparsedDataFailed, caps.error, nullptr,
                         "Win32Device::open exit (false, HidD_GetPreparsedData failed)");
    case HidCapsStep::Caps:
        return fail_open(GetCapsFailed, caps.error, nullptr, "Win32Device::open exit (false, HidP_GetCaps failed)");
    case HidCapsStep::OutputValueCaps:
        xLogPrint(kTag, 2, fn, "Win32Device::open exit (false, HidP_GetValueCaps failed status=%x err=%d)", 0u,
                  static_cast<int>(caps.error));
        set_thread_error(GetCapsFailed, caps.error);
        return false;
    case HidCapsStep::OutputButtonCaps:
        xLogPrint(kTag, 2, fn, "Win32Device::open exit (false, HidP_GetButtonCaps failed status=%x err=%d)", 0u,
                  static_cast<int>(caps.error));
        set_thread_error(GetCapsFailed, caps.error);
        return false;
    }
    // accept_collections sets the thread error itself when it refuses.
    if (!accept_collections(caps)) return false;
    const HostResult<std::u16string> product = handle->productString();
    // A missing product string is logged only; the device still validates.
    if (!product.ok()) {
        xLogPrint(kTag, 1, fn, "Win32Device::open HidD_GetProductString failed, err=%d", static_cast<int>(product.error));
    } else {
        std::string name;
        for (const char16_t unit : *product.value) {
            if (unit == 0 || name.size() + 1 >= kProductStringUnits) break;
            // Only the low byte of each UTF-16 unit is kept, and a 0 unit ends the name.
            name.push_back(static_cast<char>(unit & 0xFF));
        }
        product_name_ = name;
        xLogPrint(kTag, 2, fn, "HidD_GetProductString returned str %s", product_name_.c_str());
    }
    validated_ = true;
    // Only partial nodes need the parent instance, because group_key uses it only for them.
    if (collection_mask_ != collection_bit_ && parent_instance_.empty()) find_parent_instance();
    return true;
}

// The vid is the four characters right after the 12-character marker, at p+12, and the pid is at
// p+21. The size check asks for 26 characters from p, enough for both. Returns true, with ids
// unchanged, when the marker is missing or the path is too short. Returns false only when one of
// the two fields is not four hex digits.
bool Win32Device::resolve_ids_from_path() {
    static const std::string marker = "}_dev_vid&02";
    const std::size_t p = path_.find(marker);
    if (p == std::string::npos || p + 25 >= path_.size()) return true;
    const std::string vid = path_.substr(p + 12, 4);
    const std::string pid = path_.substr(p + 21, 4);
    xLogPrint(kTag, 2, "devio::Win32Device::open", "vid is %s and pid is %s", vid.c_str(), pid.c_str());
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    if (!parse_hex4(vid, &vendor) || !parse_hex4(pid, &product)) return false;
    vendor_id_ = vendor;
    product_id_ = product;
    return true;
}

// Each collection goes through HidCollectionRules::check. A refused collection is skipped, and the
// first refusal supplies the error if none is accepted. Usage and page come from the first
// accepted collection. The report length is the largest output length among the accepted ones.
// Every output value or button cap maps its report id to its collection's output length, which
// write() uses to pick a padding length.
bool Win32Device::accept_collections(const HidCapsResult& caps) {
    constexpr const char* fn = "devio::Win32Device::open";
    if (caps.collections.empty()) {
        return fail_open(GetCapsFailed, 0, nullptr, "Win32Device::open exit (false, HidP_GetCaps failed)");
    }
    CollectionVerdict first_refusal;
    int bits = 0;
    int accepted = 0;
    HidReportIdMap ids;
    std::uint16_t length = 0;
    for (const HidCollectionCaps& c : caps.collections) {
        xLogPrint(kTag, 2, fn, "Win32Device::open inReportLength=%d outReportLength=%d usagePage=0x%04x usage=0x%04x",
                  c.inputReportLength, c.outputReportLength, c.usagePage, c.usage);
        xLogPrint(kTag, 3, fn, "Win32Device::open NumberInputDataIndices=%d NumberInputValueCaps=%d NumberInputButtonCaps=%d",
                  c.numberInputDataIndices, c.numberInputValueCaps, c.numberInputButtonCaps);
        xLogPrint(kTag, 3, fn,
                  "Win32Device::open NumberOutputDataIndices=%d NumberOutputValueCaps=%d NumberOutputButtonCaps=%d",
                  c.numberOutputDataIndices, c.numberOutputValueCaps, c.numberOutputButtonCaps);
        xLogPrint(kTag, 3, fn, "Win32Device::open NumberLinkCollectionNodes=%d featureLength=%d",
                  c.numberLinkCollectionNodes, c.featureReportLength);
        const CollectionVerdict verdict = HidCollectionRules::check(c);
        if (verdict.kinds_page) {
            xLogPrint(kTag, 2, fn, "Win32Device::open thisusage=%d expected=%d bit=%d", verdict.this_usage,
                      verdict.expected, verdict.bit_index);
        }
        if (!verdict.accepted) {
            if (first_refusal.error == NoError) first_refusal = verdict;
            continue;
        }
        if (accepted++ == 0) {
            usage_ = c.usage;
            usage_page_ = c.usagePage;
        }
        bits |= HidCollectionRules::collection_bit(c.usage);
        if (c.outputReportLength > length) length = c.outputReportLength;
        int index = 0;
        for (const HidValueCap& v : c.outputValueCaps) {
            xLogPrint(kTag, 3, fn, "Win32Device::open valcap%d reportid=%d bitsize=%d count=%d isrange=%d usage=%d",
                      index++, v.reportId, v.bitSize, v.reportCount, v.isRange ? 1 : 0, v.usage);
            ids.add(v.reportId, c.outputReportLength);
        }
        index = 0;
        for (const HidButtonCap& b : c.outputButtonCaps) {
            xLogPrint(kTag, 3, fn, "Win32Device::open butcap%d reportid=%d isrange=%d usage=%d", index++, b.reportId,
                      b.isRange ? 1 : 0, b.usage);
            ids.add(b.reportId, c.outputReportLength);
        }
    }
    // When every collection was refused, the first refusal's error and reason are reported.
    if (accepted == 0) return fail_open(first_refusal.error, 0, nullptr, first_refusal.reason);
    report_length_ = length;
    report_ids_ = ids;
    collection_mask_ = HidCollectionRules::collection_mask(product_id_, usage_page_, usage_);
    // One node with every report kind of its device is complete by itself.
    collection_bit_ = accepted > 1 && (bits & collection_mask_) == collection_mask_ ? collection_mask_ : bits;
    return true;
}

void Win32Device::find_parent_instance() {
    if (!host_) return;
    // Failing lookups leave parent_instance_ empty, and validate() tries again on a later
    // validation.
    const HostResult<std::string> instance = host_->instanceFromPath(path_);
    if (!instance.ok()) return;
    const HostResult<std::string> parent = host_->parentInstance(*instance.value);
    // Lowercased so that keys of sibling nodes compare equal whatever case the host returns.
    if (parent.ok()) parent_instance_ = hidtext::lowerCase(*parent.value);
}

// ---- close ----

void Win32Device::close() {
    constexpr const char* fn = "devio::Win32Device::close";
    xLogPrint(kTag, 2, fn, "Win32Device::close enter, dev=%s", path_.c_str());
    // The read thread is stopped first, so it is not blocked in a read on a handle that is being
    // closed.
    stop_read_thread();
    std::shared_ptr<IHidHandle> handle;
    HidNotificationId notification = 0;
    {
        std::lock_guard lock(handle_mutex_);
        // Handle and id are taken out under the lock, so only one of several racing close() calls
        // sees them and unregisters.
        handle.swap(handle_);
        std::swap(notification, notification_);
    }
    if (notification != 0) {
        if (const auto bus = bus_.lock()) bus->unregisterDeviceNotificationAndCloseTrackedHandle(notification, handle);
    }
    if (handle) {
        // The bus normally closed it already; closing twice is harmless.
        handle->close();
        xLogPrint(kTag, 3, fn, "Win32Device::close closed handle %p", static_cast<void*>(handle.get()));
    }
    xLogPrint(kTag, 2, fn, "Win32Device::close exit");
}

// ---- read thread ----

bool Win32Device::on_subscribe(IHardwareDevice::Read* /*subscriber*/) {
    xLogPrint(kTag, 2, "devio::Win32Device::on_subscribe", "Win32Device::on_subscribe enter");
    read_wanted_ = true;
    if (is_open()) start_read_thread();
    xLogPrint(kTag, 2, "devio::Win32Device::on_subscribe", "Win32Device::on_subscribe exit, ret=%d", 1);
    return true;
}

// Starts at most one read thread, under thread_mutex_. It needs an open handle; without one it
// returns and leaves only read_wanted_ set.
void Win32Device::start_read_thread() {
    constexpr const char* fn = "devio::Win32Device::on_subscribe";
    std::lock_guard lock(thread_mutex_);
    if (read_state_ && read_state_->running) {
        xLogPrint(kTag, 3, fn, "Win32Device::on_subscribe device already has read thread");
        return;
    }
    // A thread cannot join itself, so a restart from the old read thread detaches it instead.
    if (read_thread_.joinable()) {
        // An ended thread (its device left or it stopped by itself).
        bool own = false;
        if (read_state_) {
            std::lock_guard state_lock(read_state_->mutex);
            own = read_state_->thread_id == std::this_thread::get_id();
        }
        if (own) {
            read_thread_.detach();
        } else {
            read_thread_.join();
        }
    }
    std::shared_ptr<IHidHandle> handle;
    {
        std::lock_guard handle_lock(handle_mutex_);
        handle = handle_;
    }
    if (!handle) return;
    xLogPrint(kTag, 2, fn, "Win32Device::on_subscribe starting read thread");
    // Clears a stopRead left from an earlier stop, which would otherwise end the new thread's
    // first read.
    handle->resetStop();
    auto state = std::make_shared<ReadState>();
    state->running = true;
    state->destructed = destructed_.load();
    // Attached before the thread exists, so read_while_waiting can acquire the lease even before
    // the thread reaches its loop.
    state->lease.attach();  // a lease can be asked for as soon as this returns
    read_state_ = state;
    ReadContext context{weak_from_this(), state, handle, path_, product_id_, report_length_};
    read_thread_ = std::thread(&Win32Device::read_thread, std::move(context));
    xLogPrint(kTag, 3, fn, "Win32Device::on_subscribe waiting for read thread to start");
    std::unique_lock wait_lock(state->mutex);
    // Waits for the thread to publish its id, because on_read_thread and stop_read_thread compare
    // against it. thread_mutex_ is still held here, so no other start or stop can interleave.
    state->changed.wait(wait_lock, [&] { return state->started; });
}

void Win32Device::stop_read_thread() {
    constexpr const char* fn = "devio::Win32Device::close";
    std::thread thread;
    std::shared_ptr<ReadState> state;
    {
        std::lock_guard lock(thread_mutex_);
        if (!read_thread_.joinable()) return;
        // The thread object is moved out under the lock, so one stop owns the join and later calls
        // return at once.
        thread = std::move(read_thread_);
        state = read_state_;
    }
    state->running = false;
    std::shared_ptr<IHidHandle> handle;
    {
        std::lock_guard lock(handle_mutex_);
        handle = handle_;
    }
    // stopRead ends a read that is blocked on the handle. wake_all ends a wait on the lease.
    // Together they let the loop see running == false.
    if (handle) handle->stopRead();
    state->lease.wake_all();
    std::thread::id reader;
    {
        std::lock_guard lock(state->mutex);
        reader = state->thread_id;
    }
    // Called from the read thread itself, for example when a subscriber closes the device from
    // onRead: joining would wait on itself, so the thread is left to end alone.
    if (reader == std::this_thread::get_id()) {
        xLogPrint(kTag, 0, fn, "close is being called from the read thread, so detaching read thread instead of joining it");
        thread.detach();
        return;
    }
    try {
        thread.join();
    } catch (const std::system_error& e) {
        xLogPrint(kTag, 0, fn, "std::system_error: %s(%d) code=%d what=%s", __FILE__, __LINE__, e.code().value(),
                  e.what());
    } catch (const std::exception& e) {
        xLogPrint(kTag, 0, fn, "std::exception: %s(%d) %s", __FILE__, __LINE__, e.what());
    } catch (...) {
        xLogPrint(kTag, 0, fn, "unknown exception: %s(%d) ", __FILE__, __LINE__);
    }
}

// Runs only on the copied context, never on device members, because the device may be destroyed
// while the thread still runs. It ends by detaching from the lease, so waiting borrowers are not
// left hanging.
void Win32Device::read_thread(ReadContext context) {
    constexpr const char* fn = "devio::Win32Device::read_thread";
    ReadState& state = *context.state;
    xLogPrint(kTag, 2, fn, "Win32Device::read_thread start");
    {
        std::lock_guard lock(state.mutex);
        state.thread_id = std::this_thread::get_id();
        state.started = true;
        state.changed.notify_all();
    }
    xLogPrint(kTag, 3, fn, "Win32Device::read_thread_has_started");
    // The device began destruction before the thread got going, so nothing is read.
    if (state.destructed) {
        state.lease.detach();
        state.ended = true;
        xLogPrint(kTag, 2, fn, "Win32Device::read_thread end (already destructed)");
        return;
    }
    read_loop(context);
    state.lease.detach();
    state.ended = true;
    xLogPrint(kTag, 2, fn, "Win32Device::read_thread end");
}

void Win32Device::read_loop(ReadContext& context) {
    constexpr const char* fn = "devio::Win32Device::read_thread";
    ReadState& state = *context.state;
    std::vector<ReadLease::LentReport> handed;
    while (state.running) {
        // Either stops, delivers reports an exchange handed back (see read_while_waiting), or
        // takes its own turn to read the handle.
        const ReadLease::Turn turn = state.lease.wait_turn(*context.handle, state.running, handed);
        if (turn == ReadLease::Turn::Stop) break;
        if (turn == ReadLease::Turn::Deliver) {
            if (!deliver_handed(context, handed)) break;
            continue;
        }
        HidReadResult result = context.handle->read(context.length);
        const ReadLease::Returned returned = state.lease.read_returned();
        // A stop raised so a borrower can take the handle is not an end: the turn is marked done
        // and the loop waits for the lease.
        if (result.status == HidIoStatus::Stopped && state.running && returned.stopped_for_lease) {
            state.lease.raised(returned.sequence);
            continue;
        }
        if (result.status == HidIoStatus::Stopped || !state.running) {
            xLogPrint(kTag, 2, fn, "Win32Device::read_thread got stop event");
            state.running = false;
            break;
        }
        // The device is locked only for this turn and released before the next read, so the thread
        // never keeps it alive while blocked.
        std::shared_ptr<Win32Device> self = context.device.lock();
        if (!self || state.destructed) {
            xLogPrint(kTag, 2, fn, "Win32Device::read_thread stopping because destructed (before producing event)");
            state.running = false;
            break;
        }
        // The disconnect is reported once and then the thread ends. The device is then marked
        // removed, so open() refuses it.
        if (result.status == HidIoStatus::Gone || result.status == HidIoStatus::Closed) {
            // Closed under us by the bus: the device left.
            state.running = false;
            on_disconnected(self, context, result.error);
            self.reset();
            break;
        }
        self->trace_read(result);
        self->deliver(std::move(result), context.length, false);
        // Marks this read's sequence as delivered, which wait_raised in an exchange waits for.
        state.lease.raised(returned.sequence);
        self.reset();  // may destroy the device, here on its own read thread
        if (state.destructed) {
            xLogPrint(kTag, 2, fn, "Win32Device::read_thread stopping because destructed (after producing event)");
            state.running = false;
            break;
        }
    }
}

// Delivers, in order, the reports a borrower read while holding the lease, each with its taken
// flag. Returns false when the device is gone or being destroyed, which ends the read loop.
bool Win32Device::deliver_handed(ReadContext& context, std::vector<ReadLease::LentReport>& handed) {
    ReadState& state = *context.state;
    for (ReadLease::LentReport& report : handed) {
        std::shared_ptr<Win32Device> self = context.device.lock();
        if (!self || state.destructed) {
            state.running = false;
            break;
        }
        self->deliver(std::move(report.result), context.length, report.taken);
        state.lease.raised(report.sequence);
        self.reset();  // may destroy the device, here on its own read thread
    }
    handed.clear();
    if (state.destructed) state.running = false;
    return state.running;
}

void Win32Device::trace_read(const HidReadResult& result) const {
    if (result.status != HidIoStatus::Ok) return;
    xLogPrint(kTag, 3, "devio::Win32Device::read_thread", "%s", trace_line(product_id_, "[R]", result.data).c_str());
}

// The size passed on is the report length, not the number of bytes read. A taken report goes to
// onTakenRead. Any other goes to onRead with either its data or its host error, never both.
void Win32Device::deliver(HidReadResult result, std::size_t length, bool taken) {
    xLogPrint(kTag, 4, "devio::Win32Device::read_thread", "Win32Device::read_thread producing event");
    const auto size = static_cast<unsigned>(length);
    if (taken) {
        Producer<IHardwareDevice::Read>::produce(
            [data = std::move(result.data), size](IHardwareDevice::Read* s) { s->onTakenRead(data, size); },
            "Win32Device::Read::onRead");
        return;
    }
    std::vector<Byte> data;
    unsigned sys = 0;
    if (result.status == HidIoStatus::Ok) {
        data = std::move(result.data);
    } else {
        sys = result.error;
    }
    Producer<IHardwareDevice::Read>::produce(
        [data, sys, size](IHardwareDevice::Read* s) { s->onRead(data, false, sys, size); },
        "Win32Device::Read::onRead");
}

// Borrows the handle from the read thread until done() holds, the deadline passes, or reading
// stops. Each result goes back to the read thread through hand_over for delivery, flagged taken
// when take() accepts its data. Returns false when there is no read thread, handle or live device,
// or when the lease cannot be had before the deadline.
bool Win32Device::read_while_waiting(std::chrono::steady_clock::time_point deadline, const TakeReply& take,
                                     const std::function<bool()>& done) {
    const std::shared_ptr<Win32Device> self = weak_from_this().lock();
    std::shared_ptr<ReadState> state;
    {
        std::lock_guard lock(thread_mutex_);
        state = read_state_;
    }
    std::shared_ptr<IHidHandle> handle;
    {
        std::lock_guard lock(handle_mutex_);
        handle = handle_;
    }
    if (!self || !state || !handle || state->destructed) return false;
    if (!state->lease.acquire(*handle, state->running, deadline)) return false;
    bool resume_now = false;
    ReadLease::Sequence before_reply = 0;
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || !state->running || state->destructed) break;
        // In slices, so that an exchange abandoned from another thread ends soon.
        const auto slice = std::min<std::chrono::steady_clock::duration>(deadline - now, kLentReadSlice);
        // The slice is rounded up to whole milliseconds, so a remaining time under 1 ms still
        // waits instead of polling with 0.
        HidReadResult result =
            handle->read(report_length_, std::chrono::ceil<std::chrono::milliseconds>(slice));
        if (result.status == HidIoStatus::Timeout) continue;
        if (result.status == HidIoStatus::Stopped || result.status == HidIoStatus::Gone ||
            result.status == HidIoStatus::Closed) {
            // The read thread sees the same and deals with it as always.
            resume_now = true;
            break;
        }
        trace_read(result);
        const bool taken = result.status == HidIoStatus::Ok && take(result.data);
        const ReadLease::Sequence before = state->lease.hand_over(std::move(result), taken);
        // Only the sequence of the last taken report is kept. It is what wait_raised waits for.
        if (taken) before_reply = before;
    }
    // What came before the reply has been handled when the exchange returns,
    // as if the read thread had read it all; the reply itself is raised later.
    if (before_reply != 0) state->lease.wait_raised(before_reply, deadline);
    // resume_now lets the read thread read again at once, so it sees the stop or loss itself.
    state->lease.release(resume_now);
    return true;
}

void Win32Device::on_disconnected(const std::shared_ptr<Win32Device>& self, const ReadContext& context,
                                  HostError hostError) {
    xLogPrint(kTag, 1, "devio::Win32Device::read_thread", "Win32Device::read_thread ERROR_DEVICE_NOT_CONNECTED");
    xLogPrint(kTag, 2, "devio::Win32Device::read_thread", "host error %u", static_cast<unsigned>(hostError));
    constexpr unsigned error = kReadErrorDeviceNotConnected;
    // Without a live bus the device is not marked removed and a later open() may try again.
    // Subscribers get the not-connected error either way.
    if (const auto bus = self->bus_.lock()) {
        bus->read_failed_with_disconnect_error(context.path);
        self->removed_ = true;
    }
    self->Producer<IHardwareDevice::Read>::produce(
        [error](IHardwareDevice::Read* s) { s->onRead({}, false, error, 0); }, "Win32Device::Read::onRead");
}

// ---- write ----

void Win32Device::produce_write(std::vector<Byte> data, ErrorCode err, unsigned sys) {
    Producer<IHardwareDevice::Write>::produce(
        [data = std::move(data), err, sys](IHardwareDevice::Write* s) { s->onWrite(data, err, sys); },
        "Win32Device::Write::onWrite");
}

// Every outcome, refusals included, produces one Write event; failures carry empty data. A closed
// device is reopened first, and open()'s thread error is passed on when that fails.
bool Win32Device::write(std::vector<Byte> report, bool blocking) {
    constexpr const char* fn = "devio::Win32Device::write";
    xLogPrint(kTag, 3, fn, "Win32Device::write enter");
    if (!open()) {
        xLogPrint(kTag, 1, fn, "Win32Device::write exit (false, open failed)");
        const ThreadError error = thread_error();
        produce_write({}, error.err, error.sys);
        return false;
    }
    std::shared_ptr<IHidHandle> handle;
    {
        std::lock_guard lock(handle_mutex_);
        handle = handle_;
    }
    auto refuse = [&](ErrorCode err, const char* log_text) {
        set_thread_error(err);
        xLogPrint(kTag, 1, fn, "%s", log_text);
        produce_write({}, err, 0);
        return false;
    };
    if (!handle) return refuse(InvalidDeviceHandle, "Win32Device::write exit (false, InvalidDeviceHandle)");
    if (report.empty()) return refuse(WriteTooShort, "Win32Device::write exit (false, WriteTooShort)");
    // The padding length comes from the report-id map built in accept_collections, with the
    // largest output length as the fallback. Too long is checked against that largest length.
    const std::size_t padded_length = report_ids_.choose(report, report_length_);
    if (report.size() > report_length_) {
        return refuse(WriteExceedsCollectionSize, "Win32Device::write exit (false, WriteExceedsCollectionSize)");
    }
    if (report.size() < padded_length) report.resize(padded_length, 0);
    // A blocking write needs a running read thread, and must not be called on that thread, which
    // would then be stuck in the write instead of reading.
    if (blocking) {
        std::shared_ptr<ReadState> state;
        {
            std::lock_guard lock(thread_mutex_);
            state = read_state_;
        }
        if (!state || !state->running) {
            xLogPrint(kTag, 1, fn, "Win32Device::write dev=%s", path_.c_str());
            return refuse(CannotPerformWriteWithoutReadThreadRunning,
                          "Win32Device::write exit (false, CannotPerformWriteWithoutReadThreadRunning)");
        }
        if (on_read_thread()) {
            return refuse(CannotPerformBlockingWriteOnReadThread,
                          "Win32Device::write exit (false, CannotPerformBlockingWriteOnReadThread)");
        }
    }
    xLogPrint(kTag, 3, fn, "%s", trace_line(product_id_, "[W]", report).c_str());
    const HidWriteResult result = handle->write(report, write_timeout_);
    ErrorCode err = NoError;
    HostError sys = 0;
    switch (result.status) {
    case HidIoStatus::Ok:
        break;
    case HidIoStatus::Timeout:
        xLogPrint(kTag, 1, fn, "Win32Device::write timeout, waitresult=0x%08x", static_cast<unsigned>(result.error));
        err = WriteTimeout;
        break;
    default:
        err = WriteError;
        sys = result.error;
        break;
    }
    if (err == WriteError) {
        xLogPrint(kTag, 1, fn, "Win32Device::write WriteError, errcode_sys=%d", static_cast<int>(sys));
        // The host's "general failure": the device is there and a retry may pass.
        if (result.status == HidIoStatus::TransferFailed) err = WriteGenFailure;
        set_thread_error(err, sys);
    } else if (err == WriteTimeout) {
        xLogPrint(kTag, 1, fn, "Win32Device::write WriteTimeout");
        set_thread_error(err, sys);
    } else {
        xLogPrint(kTag, 3, fn, "Win32Device::write successful");
        // A successful write clears any thread error left from earlier calls on this thread.
        ThreadError::clear();
    }
    const bool ok = err == NoError;
    // The event carries the report as written, padding included.
    produce_write(report, err, sys);
    xLogPrint(kTag, 3, fn, "Win32Device::write exit, ret=%d", ok ? 1 : 0);
    return ok;
}

bool Win32Device::on_read_thread() {
    std::shared_ptr<ReadState> state;
    {
        std::lock_guard lock(thread_mutex_);
        state = read_state_;
    }
    if (!state) return false;
    std::lock_guard lock(state->mutex);
    return state->thread_id == std::this_thread::get_id();
}

// ---- presence ----

bool Win32Device::verify_connection_following_timeout() {
    constexpr const char* fn = "devio::Win32Device::verify_connection_following_timeout";
    xLogPrint(kTag, 2, fn, "Win32Device::verify_connection_following_timeout() enter");
    const auto bus = bus_.lock();
    if (!bus) {
        xLogPrint(kTag, 1, fn, "Win32Device::verify_connection_following_timeout could not lock bus");
        return true;
    }
    if (bus->verify_device_exists(path_)) {
        xLogPrint(kTag, 2, fn, "Win32Device::verify_connection_following_timeout exit, returning true");
        return true;
    }
    xLogPrint(kTag, 1, fn, "Win32Device::verify_connection_following_timeout returning false (is a zombie)");
    return false;
}

}  // namespace devio
