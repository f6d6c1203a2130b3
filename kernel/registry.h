// The set of live objects of one kind, so that a pointer a caller hands back
// is checked before it is followed. Each object carries a tag telling which
// service made it, for services that free only their own, and its size in
// bytes for the accounting.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace zxkrn {

class Registry {
public:
    void add(const void* object, int tag = 0, uint64_t size = 0)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        live_[object] = Entry{tag, size};
    }
    // True when object was live with this tag; it is not any more, and
    // *size (when given) is the size it was added with.
    bool remove(const void* object, int tag = 0, uint64_t* size = nullptr)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = live_.find(object);
        if (found == live_.end() || found->second.tag != tag)
            return false;
        if (size)
            *size = found->second.size;
        live_.erase(found);
        return true;
    }
    bool contains(const void* object, int tag = 0) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = live_.find(object);
        return found != live_.end() && found->second.tag == tag;
    }

private:
    struct Entry {
        int tag;
        uint64_t size;
    };
    mutable std::mutex mutex_;
    std::unordered_map<const void*, Entry> live_;
};

} // namespace zxkrn
