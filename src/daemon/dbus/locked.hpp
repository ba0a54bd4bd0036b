/*
 * Keeps a value together with its mutex and hands out access through Reader and Writer guards,
 * which hold the lock for as long as they live. A thread that holds a guard must not request a
 * Writer on the same object, since std::shared_mutex is not recursive.
 */
#pragma once
// A value behind a reader/writer lock of its own: any number of readers or
// one writer.

#include <mutex>
#include <shared_mutex>

namespace quillond {

template <typename T>
class Locked {
public:
    explicit Locked(T value) : value_(std::move(value)) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    class Reader {
    public:
        const T& operator*() const { return value_; }
        const T* operator->() const { return &value_; }

    private:
        friend class Locked;
        Reader(std::shared_mutex& m, const T& v) : lock_(m), value_(v) {}
        std::shared_lock<std::shared_mutex> lock_;
        const T& value_;
    };

    class Writer {
    public:
        T& operator*() const { return value_; }
        T* operator->() const { return &value_; }

    private:
        friend class Locked;
        Writer(std::unique_lock<std::shared_mutex> lock, T& v) : lock_(std::move(lock)), value_(v) {}
        std::unique_lock<std::shared_mutex> lock_;
        T& value_;
    };

    // A guard used as a temporary unlocks at the end of the full expression, so a reference
    // obtained through it must not be kept.
    Reader read() const { return Reader(mutex_, value_); }
    Writer write() { return Writer(std::unique_lock(mutex_), value_); }

private:
    // Mutable so that read can lock it on a const object.
    mutable std::shared_mutex mutex_;
    T value_;
};

}  // namespace quillond
