#pragma once
// Owners for sd-bus's reference-counted handles and for an sd_bus_error that
// a call fills in, so that each is released exactly once on every path.

#include <systemd/sd-bus.h>

#include <memory>

namespace quillond::dbus {

template <auto Release>
struct Unref {
    template <typename T>
    void operator()(T* handle) const noexcept {
        Release(handle);
    }
};

// Closing flushes what is still queued, so a last reply is not lost.
using BusHandle = std::unique_ptr<sd_bus, Unref<sd_bus_flush_close_unref>>;
using SlotHandle = std::unique_ptr<sd_bus_slot, Unref<sd_bus_slot_unref>>;
using MessageHandle = std::unique_ptr<sd_bus_message, Unref<sd_bus_message_unref>>;
using CredsHandle = std::unique_ptr<sd_bus_creds, Unref<sd_bus_creds_unref>>;

// The T** argument through which sd-bus hands out a new reference:
// `sd_bus_new(out(bus))` leaves it in `bus`, which releases what it held.
template <typename Handle>
class OutHandle {
public:
    using Pointer = typename Handle::pointer;

    explicit OutHandle(Handle& owner) : owner_(owner) {}
    ~OutHandle() { owner_.reset(raw_); }
    OutHandle(const OutHandle&) = delete;
    OutHandle& operator=(const OutHandle&) = delete;

    operator Pointer*() { return &raw_; }

private:
    Handle& owner_;
    Pointer raw_ = nullptr;
};

template <typename Handle>
OutHandle<Handle> out(Handle& owner) {
    return OutHandle<Handle>(owner);
}

// An error that a call may set; its name and message are freed with it.
class CallError {
public:
    CallError() = default;
    ~CallError() { sd_bus_error_free(&error_); }
    CallError(const CallError&) = delete;
    CallError& operator=(const CallError&) = delete;

    sd_bus_error* get() { return &error_; }
    bool is_set() const { return sd_bus_error_is_set(&error_); }
    const char* name() const { return error_.name; }
    const char* message() const { return error_.message; }

private:
    sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

}  // namespace quillond::dbus
