// The set of live objects of one kind, so that a pointer a caller hands back
// is checked before it is followed. Each object carries a tag telling which
// service made it, for services that free only their own.
#pragma once

#include <mutex>
#include <unordered_map>

namespace zxkrn {

class Registry {
public:
    void add(const void* object, int tag = 0)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        live_[object] = tag;
    }
    // True when object was live with this tag; it is not any more.
    bool remove(const void* object, int tag = 0)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = live_.find(object);
        if (found == live_.end() || found->second != tag)
            return false;
        live_.erase(found);
        return true;
    }
    bool contains(const void* object, int tag = 0) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = live_.find(object);
        return found != live_.end() && found->second == tag;
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<const void*, int> live_;
};

} // namespace zxkrn
