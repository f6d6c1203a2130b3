// The set of live objects of one kind, so that a pointer a caller hands back
// is checked before it is followed. Each object carries a tag telling which
// service made it, for services that free only their own, and its size in
// bytes for the accounting.
//
// The set is split by address into shards, each with a lock of its own, so
// that threads making and freeing objects at once rarely wait for each
// other: two threads meet only when their objects fall in the same shard.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace zxkrn {

class Registry {
public:
    void add(const void* object, int tag = 0, uint64_t size = 0)
    {
        Shard& shard = shardOf(object);
        std::lock_guard<std::mutex> lock(shard.mutex);
        shard.live[object] = Entry{tag, size};
    }
    // Removes object and returns true when it was live with this tag; *size,
    // when given, receives the size it was added with.
    bool remove(const void* object, int tag = 0, uint64_t* size = nullptr)
    {
        Shard& shard = shardOf(object);
        std::lock_guard<std::mutex> lock(shard.mutex);
        auto found = shard.live.find(object);
        if (found == shard.live.end() || found->second.tag != tag)
            return false;
        if (size)
            *size = found->second.size;
        shard.live.erase(found);
        return true;
    }
    bool contains(const void* object, int tag = 0) const
    {
        Shard& shard = shardOf(object);
        std::lock_guard<std::mutex> lock(shard.mutex);
        auto found = shard.live.find(object);
        return found != shard.live.end() && found->second.tag == tag;
    }

private:
    struct Entry {
        int tag;
        uint64_t size;
    };
    // Each shard takes a cache line of its own, so that two shards' locks
    // never share one.
    struct alignas(64) Shard {
        std::mutex mutex;
        std::unordered_map<const void*, Entry> live;
    };
    static constexpr int kShardBits = 6;

    // The shard is the top bits of the address times a large odd constant,
    // so that blocks that follow one another in memory land in different
    // shards.
    Shard& shardOf(const void* object) const
    {
        uint64_t address = reinterpret_cast<uintptr_t>(object);
        return shards_[(address * 0x9E3779B97F4A7C15u) >> (64 - kShardBits)];
    }

    mutable Shard shards_[1 << kShardBits];
};

} // namespace zxkrn
