// The set of live objects of one kind, so that a pointer a caller hands back
// is checked before it is followed.
#pragma once

#include <mutex>
#include <unordered_set>

namespace zxkrn {

class Registry {
public:
    void add(const void* object)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        live_.insert(object);
    }
    // True when object was live; it is not any more.
    bool remove(const void* object)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return live_.erase(object) == 1;
    }
    bool contains(const void* object) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return live_.count(object) == 1;
    }

private:
    mutable std::mutex mutex_;
    std::unordered_set<const void*> live_;
};

} // namespace zxkrn
