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
    // room: the bytes the object could hold, when that is more than size.
    void add(const void* object, int tag = 0, uint64_t size = 0, uint64_t room = 0)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        live_[object] = Entry{tag, size, room > size ? room : size};
    }
    // True when object is live with this tag and has room for size bytes,
    // at least as many as it has: its size is then size, and *oldSize the
    // size it had.
    bool growInPlace(const void* object, int tag, uint64_t size, uint64_t* oldSize)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = live_.find(object);
        if (found == live_.end() || found->second.tag != tag || size < found->second.size ||
            size > found->second.room)
            return false;
        *oldSize = found->second.size;
        found->second.size = size;
        return true;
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
        uint64_t room;
    };
    mutable std::mutex mutex_;
    std::unordered_map<const void*, Entry> live_;
};

} // namespace zxkrn
