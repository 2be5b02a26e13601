/*
 * Treats several hardware pieces, kept in a map from report-kind bit to piece, as one device. Its
 * identity (path from the group key, pid, name, mask, lock scope) comes from the first piece.
 * Subscribing to this device's Read or Write events makes it subscribe to every piece, and
 * add_piece extends that to pieces that arrive later; piece events are produced again here.
 * subscriptions_mutex_ covers subscription changes and the two flags, and pieces_mutex_ covers
 * only the map. Most methods loop over a copy from copy_pieces(), so calls into pieces run without
 * the map lock.
 */
#include "devio/hardware/CombinerDevice.h"

#include "devio/base/ThreadError.h"
#include "devio/hardware/CombinerBus.h"
#include "devio/log/xLog.h"

namespace devio {

namespace {
constexpr const char* kTag = "Devio";
}  // namespace

std::shared_ptr<CombinerDevice> CombinerDevice::create(std::weak_ptr<CombinerBus> bus,
                                                       std::shared_ptr<IHardwareDevice> first_piece) {
    return std::make_shared<CombinerDevice>(std::move(bus), std::move(first_piece));
}

CombinerDevice::CombinerDevice(std::weak_ptr<CombinerBus> bus, std::shared_ptr<IHardwareDevice> first_piece)
    : bus_(std::move(bus)),
      path_(first_piece->group_key()),
      product_id_(first_piece->pid()),
      name_(first_piece->name()),
      mask_(first_piece->collection_mask()),
      lock_scope_(first_piece->exchange_lock_scope()) {
    xLogPrint(kTag, 2, "devio::CombinerDevice::CombinerDevice", "CombinerDevice constructor (pid = 0x%x)",
              static_cast<unsigned>(product_id_));
    // The first piece's bit becomes its key. whole() ORs the keys, so with mask 0x5 and only bit
    // 0x1 present the device is not whole until bit 0x4 arrives.
    pieces_[first_piece->collection_bit()] = std::move(first_piece);
}

CombinerDevice::~CombinerDevice() {
    // Pieces deliver on their read threads: leave them before anything goes.
    Subscriber<IHardwareDevice::Read>::unsubscribe_all();
    Subscriber<IHardwareDevice::Write>::unsubscribe_all();
    xLogPrint(kTag, 2, "devio::CombinerDevice::~CombinerDevice", "CombinerDevice::~CombinerDevice (pid = 0x%x)",
              static_cast<unsigned>(product_id_));
}

std::shared_ptr<IHardwareBus> CombinerDevice::bus() { return bus_.lock(); }

CombinerDevice::Pieces CombinerDevice::copy_pieces() {
    std::lock_guard lock(pieces_mutex_);
    // The copy lets callers call into pieces without pieces_mutex_ held, and pieces added or
    // removed meanwhile do not disturb their loop.
    return pieces_;
}

std::vector<std::shared_ptr<IHardwareDevice>> CombinerDevice::pieces() {
    std::vector<std::shared_ptr<IHardwareDevice>> list;
    for (const auto& [bit, piece] : copy_pieces()) list.push_back(piece);
    return list;
}

bool CombinerDevice::whole() {
    int got = 0;
    // Bits outside mask_ are ignored. Example: mask 0x3 with keys 0x1 and 0x4 gives got 0x5, and
    // 0x5 & 0x3 = 0x1, so not whole.
    for (const auto& [bit, piece] : copy_pieces()) got |= bit;
    const bool result = (got & mask_) == mask_;
    xLogPrint(kTag, 3, "devio::CombinerDevice::whole", "CombinerDevice::whole = %d (need %d, got %d)", result ? 1 : 0,
              mask_, got);
    return result;
}

bool CombinerDevice::add_piece(std::shared_ptr<IHardwareDevice> piece) {
    constexpr const char* fn = "devio::CombinerDevice::add_piece";
    xLogPrint(kTag, 3, fn, "CombinerDevice::add_piece enter");
    const int bit = piece->collection_bit();
    // Held across the duplicate check, the subscriptions and the insert, so the subscribe hooks
    // cannot flip reading_ or logging_writes_ in between.
    std::lock_guard subscriptions(subscriptions_mutex_);
    {
        std::lock_guard lock(pieces_mutex_);
        // For a bit already present, the existing piece is kept and the new one is neither stored
        // nor subscribed; this counts as success.
        if (pieces_.count(bit) != 0) {
            xLogPrint(kTag, 3, fn, "CombinerDevice::add_piece keeping existing piece");
            return true;
        }
    }
    bool result = true;
    // The new piece is subscribed only for event kinds that currently have subscribers here. It is
    // stored below even if a subscription failed.
    if (reading_) {
        xLogPrint(kTag, 3, fn, "CombinerDevice::add_piece reading, so subscribing to new piece");
        result = Subscriber<IHardwareDevice::Read>::subscribe(piece, kDeliveryImmediate, "IHardwareDevice::Read");
    }
    if (logging_writes_) {
        xLogPrint(kTag, 3, fn, "CombinerDevice::add_piece logging writes, so subscribing to new piece");
        result = Subscriber<IHardwareDevice::Write>::subscribe(piece, kDeliveryImmediate, "IHardwareDevice::Write");
    }
    {
        std::lock_guard lock(pieces_mutex_);
        pieces_[bit] = std::move(piece);
    }
    xLogPrint(kTag, 3, fn, "CombinerDevice::add_piece exit, ret=%d", result ? 1 : 0);
    return result;
}

bool CombinerDevice::remove_piece(const std::shared_ptr<IHardwareDevice>& piece) {
    constexpr const char* fn = "devio::CombinerDevice::remove_piece";
    xLogPrint(kTag, 3, fn, "CombinerDevice::remove_piece enter");
    // Matched by path rather than by pointer, so another object for the same hardware still
    // removes the stored piece.
    const std::string path = piece->path();
    std::shared_ptr<IHardwareDevice> removed;
    bool empty = false;
    {
        std::lock_guard lock(pieces_mutex_);
        for (auto it = pieces_.begin(); it != pieces_.end(); ++it) {
            if (it->second && it->second->path() == path) {
                removed = it->second;
                pieces_.erase(it);
                break;
            }
        }
        // Measured whether or not a match was found, so a device already without pieces reports
        // true.
        empty = pieces_.empty();
    }
    if (removed) {
        xLogPrint(kTag, 3, fn, "CombinerDevice::remove_piece erasing piece from device");
        // Outside the lock: closing joins the piece's read thread, which may
        // be writing through this device.
        removed->close();
        // Unsubscribes only after close() has returned, under the same lock that add_piece and the
        // subscribe hooks take.
        std::lock_guard subscriptions(subscriptions_mutex_);
        Subscriber<IHardwareDevice::Read>::unsubscribe(removed);
        Subscriber<IHardwareDevice::Write>::unsubscribe(removed);
    }
    xLogPrint(kTag, 3, fn, "CombinerDevice::remove_piece exit, is_empty=%d", empty ? 1 : 0);
    return empty;
}

bool CombinerDevice::open() {
    constexpr const char* fn = "devio::CombinerDevice::open";
    xLogPrint(kTag, 2, fn, "CombinerDevice::open enter");
    // Stops at the first piece that fails to open; pieces opened before it stay open.
    for (const auto& [bit, piece] : copy_pieces()) {
        if (!piece->open()) {
            xLogPrint(kTag, 1, fn, "CombinerDevice::open exit (false, could not open a piece of device)");
            return false;
        }
    }
    xLogPrint(kTag, 2, fn, "CombinerDevice::open exit (true)");
    return true;
}

void CombinerDevice::close() {
    xLogPrint(kTag, 2, "devio::CombinerDevice::close", "CombinerDevice::close enter");
    // Every piece is closed; close gives no result to check.
    for (const auto& [bit, piece] : copy_pieces()) piece->close();
    xLogPrint(kTag, 2, "devio::CombinerDevice::close", "CombinerDevice::close exit");
}

bool CombinerDevice::write(std::vector<Byte> report, bool blocking) {
    constexpr const char* fn = "devio::CombinerDevice::write";
    // Only blocking writes open the pieces first; a non-blocking write goes straight to a piece.
    if (blocking && !open()) {
        xLogPrint(kTag, 1, fn, "CombinerDevice::write open failed");
        return false;
    }
    xLogPrint(kTag, 3, fn, "CombinerDevice::write enter");
    for (const auto& [bit, piece] : copy_pieces()) {
        // Pieces are tried in ascending bit order, and the first whose report length fits takes
        // the whole report. A 20-byte report skips a piece of length 7 and goes to one of length
        // 20.
        if (piece->report_length() < static_cast<int>(report.size())) continue;
        const bool ok = piece->write(std::move(report), blocking);
        xLogPrint(kTag, 3, fn, ok ? "CombinerDevice::write exit (true, wrote to device)"
                                  : "CombinerDevice::write exit (false, failed to write to device)");
        return ok;
    }
    // Reached when no piece is long enough, which includes having no pieces at all.
    set_thread_error(WriteExceedsCollectionSize);
    xLogPrint(kTag, 1, fn, "CombinerDevice::write exit (false, WriteExceedsCollectionSize)");
    return false;
}

bool CombinerDevice::verify_connection_following_timeout() {
    constexpr const char* fn = "devio::CombinerDevice::verify_connection_following_timeout";
    xLogPrint(kTag, 2, fn, "CombinerDevice::verify_connection_following_timeout() enter");
    bool result = true;
    // Keeps checking after a failure, so every piece gets its own verification.
    for (const auto& [bit, piece] : copy_pieces()) {
        if (!piece->verify_connection_following_timeout()) {
            xLogPrint(kTag, 1, fn, "CombinerDevice::verify_connection_following_timeout() returning false");
            result = false;
        }
    }
    xLogPrint(kTag, 2, fn, "CombinerDevice::verify_connection_following_timeout() exit, returning %d", result ? 1 : 0);
    return result;
}

// ---- pass-through ----

bool CombinerDevice::on_read_thread() {
    for (const auto& [kind, piece] : copy_pieces()) {
        // True on the read thread of any piece, since the reads of every piece pass through this
        // device.
        if (piece->on_read_thread()) return true;
    }
    return false;
}

void CombinerDevice::onRead(std::vector<Byte> data, bool from_receiver, unsigned sys_error, unsigned length) {
    xLogPrint(kTag, 4, "devio::CombinerDevice::onRead", "CombinerDevice::onRead enter");
    xLogPrint(kTag, 4, "devio::CombinerDevice::onRead", "CombinerDevice::onRead producing read event");
    // Piece subscriptions use immediate delivery, so this runs on the delivering piece's read
    // thread.
    Producer<IHardwareDevice::Read>::produce(
        [data = std::move(data), from_receiver, sys_error, length](IHardwareDevice::Read* s) {
            s->onRead(data, from_receiver, sys_error, length);
        },
        "CombinerDevice::Read::onRead");
}

void CombinerDevice::onWrite(std::vector<Byte> data, ErrorCode err, unsigned sys_error) {
    Producer<IHardwareDevice::Write>::produce(
        [data = std::move(data), err, sys_error](IHardwareDevice::Write* s) { s->onWrite(data, err, sys_error); },
        "CombinerDevice::Write::onWrite");
}

// First subscriber hook for reads. reading_ is set first so add_piece subscribes pieces that
// arrive later, then each piece held now is subscribed. A failure returns false with reading_ left
// set and earlier pieces still subscribed.
bool CombinerDevice::on_subscribe(IHardwareDevice::Read* /*subscriber*/) {
    constexpr const char* fn = "devio::CombinerDevice::on_subscribe";
    xLogPrint(kTag, 2, fn, "CombinerDevice::on_subscribe enter");
    std::lock_guard subscriptions(subscriptions_mutex_);
    reading_ = true;
    for (const auto& [bit, piece] : copy_pieces()) {
        if (!piece) {
            xLogPrint(kTag, 1, fn, "CombinerDevice::on_subscribe (read) piece.second is nullptr");
            continue;
        }
        if (!Subscriber<IHardwareDevice::Read>::subscribe(piece, kDeliveryImmediate, "IHardwareDevice::Read")) {
            xLogPrint(kTag, 1, fn, "CombinerDevice::on_subscribe exit (false, could not subscribe to read a piece)");
            return false;
        }
        xLogPrint(kTag, 3, fn, "CombinerDevice::on_subscribe successfully subscribed to read a piece");
    }
    xLogPrint(kTag, 2, fn, "CombinerDevice::on_subscribe exit (true)");
    return true;
}

void CombinerDevice::on_unsubscribe(IHardwareDevice::Read* /*subscriber*/) {
    constexpr const char* fn = "devio::CombinerDevice::on_unsubscribe";
    xLogPrint(kTag, 2, fn, "CombinerDevice::on_unsubscribe enter");
    // The piece subscriptions are dropped only when no read subscriber is counted any more.
    if (Producer<IHardwareDevice::Read>::subscriber_count() > 0) {
        xLogPrint(kTag, 2, fn, "CombinerDevice::on_unsubscribe exit, still subscribers remaining");
        return;
    }
    std::lock_guard subscriptions(subscriptions_mutex_);
    reading_ = false;
    for (const auto& [bit, piece] : copy_pieces()) {
        if (!piece) {
            xLogPrint(kTag, 1, fn, "CombinerDevice::on_unsubscribe (read) piece.second is nullptr");
            continue;
        }
        Subscriber<IHardwareDevice::Read>::unsubscribe(piece);
    }
    xLogPrint(kTag, 2, fn, "CombinerDevice::on_unsubscribe exit");
}

// Same pattern as the read hook, for write reports: logging_writes_ makes add_piece subscribe
// later pieces too.
bool CombinerDevice::on_subscribe(IHardwareDevice::Write* /*subscriber*/) {
    constexpr const char* fn = "devio::CombinerDevice::on_subscribe";
    xLogPrint(kTag, 2, fn, "CombinerDevice::on_subscribe enter");
    std::lock_guard subscriptions(subscriptions_mutex_);
    logging_writes_ = true;
    for (const auto& [bit, piece] : copy_pieces()) {
        if (!piece) {
            xLogPrint(kTag, 1, fn, "CombinerDevice::on_subscribe (write) piece.second is nullptr");
            continue;
        }
        if (!Subscriber<IHardwareDevice::Write>::subscribe(piece, kDeliveryImmediate, "IHardwareDevice::Write")) {
            xLogPrint(kTag, 1, fn, "CombinerDevice::on_subscribe exit (false, could not subscribe to writes from a piece)");
            return false;
        }
        xLogPrint(kTag, 3, fn, "CombinerDevice::on_subscribe successfully subscribed to writes from a piece");
    }
    xLogPrint(kTag, 2, fn, "CombinerDevice::on_subscribe exit (true)");
    return true;
}

void CombinerDevice::on_unsubscribe(IHardwareDevice::Write* /*subscriber*/) {
    constexpr const char* fn = "devio::CombinerDevice::on_unsubscribe";
    xLogPrint(kTag, 2, fn, "CombinerDevice::on_unsubscribe enter");
    // Piece write subscriptions stay while any write subscriber is still counted.
    if (Producer<IHardwareDevice::Write>::subscriber_count() > 0) {
        xLogPrint(kTag, 2, fn, "CombinerDevice::on_unsubscribe exit, still subscribers remaining");
        return;
    }
    std::lock_guard subscriptions(subscriptions_mutex_);
    logging_writes_ = false;
    for (const auto& [bit, piece] : copy_pieces()) {
        if (piece) Subscriber<IHardwareDevice::Write>::unsubscribe(piece);
    }
    xLogPrint(kTag, 2, fn, "CombinerDevice::on_unsubscribe exit");
}

}  // namespace devio
