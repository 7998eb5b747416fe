// The objects a host has lent out by address (handles, paths, preparations, string tables),
// so that an address coming back from the effect is checked before it is trusted.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace halvex::runtime::detail {

template <class T>
class Registry {
public:
    T* Add(std::unique_ptr<T> object) {
        T* address = object.get();
        std::lock_guard lock(mutex_);
        objects_.emplace(address, std::move(object));
        return address;
    }

    // The object lent out at that address, or null for an address this registry never gave.
    T* Find(const void* address) const {
        std::lock_guard lock(mutex_);
        auto found = objects_.find(address);
        return found == objects_.end() ? nullptr : found->second.get();
    }

    // Takes the object back; null when the address is not one of ours.
    std::unique_ptr<T> Take(const void* address) {
        std::lock_guard lock(mutex_);
        auto found = objects_.find(address);
        if (found == objects_.end()) return nullptr;
        std::unique_ptr<T> object = std::move(found->second);
        objects_.erase(found);
        return object;
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return objects_.size();
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<const void*, std::unique_ptr<T>> objects_;
};

}  // namespace halvex::runtime::detail
