// The set of live objects of one kind, so that a pointer a caller hands back
// is checked before it is followed. Each object carries a tag telling which
// service made it, for services that free only their own, and its size in
// bytes for the accounting.
//
// The set takes no lock in the usual case, so that threads making and
// freeing objects at once never wait for each other. An object goes into a
// fixed table of slots with a compare-and-swap, in the first free slot of
// a short run that its address picks; it is found by a walk of that run,
// which ends early at a slot that has never held an object. An object that
// finds its run full goes to a locked overflow map, which only a process
// holding very many objects at once uses.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace zxkrn {

class Registry {
public:
    void add(const void* object, int tag = 0, uint64_t size = 0)
    {
        uintptr_t key = keyOf(object);
        for (int step = 0; step < kRun; ++step) {
            Slot& slot = slotAt(key, step);
            uintptr_t seen = slot.key.load(std::memory_order_relaxed);
            if ((seen == kNever || seen == kGone) &&
                slot.key.compare_exchange_strong(seen, kBusy, std::memory_order_acquire)) {
                slot.tag.store(tag, std::memory_order_relaxed);
                slot.size.store(size, std::memory_order_relaxed);
                slot.key.store(key, std::memory_order_release);
                return;
            }
        }
        std::lock_guard<std::mutex> lock(overflowMutex_);
        overflow_[key] = Entry{tag, size};
        overflowCount_.fetch_add(1, std::memory_order_relaxed);
    }
    // Removes object and returns true when it was live with this tag; *size,
    // when given, receives the size it was added with. Of two threads
    // removing one object at once, one does.
    bool remove(const void* object, int tag = 0, uint64_t* size = nullptr)
    {
        uintptr_t key = keyOf(object);
        if (Slot* slot = find(key)) {
            uintptr_t seen = key;
            if (!slot->key.compare_exchange_strong(seen, kBusy, std::memory_order_acquire))
                return false;
            if (slot->tag.load(std::memory_order_relaxed) != tag) {
                slot->key.store(key, std::memory_order_release);
                return false;
            }
            if (size)
                *size = slot->size.load(std::memory_order_relaxed);
            slot->key.store(kGone, std::memory_order_release);
            return true;
        }
        if (overflowCount_.load(std::memory_order_relaxed) == 0)
            return false;
        std::lock_guard<std::mutex> lock(overflowMutex_);
        auto found = overflow_.find(key);
        if (found == overflow_.end() || found->second.tag != tag)
            return false;
        if (size)
            *size = found->second.size;
        overflow_.erase(found);
        overflowCount_.fetch_sub(1, std::memory_order_relaxed);
        return true;
    }
    bool contains(const void* object, int tag = 0) const
    {
        uintptr_t key = keyOf(object);
        if (const Slot* slot = find(key))
            return slot->tag.load(std::memory_order_relaxed) == tag;
        if (overflowCount_.load(std::memory_order_relaxed) == 0)
            return false;
        std::lock_guard<std::mutex> lock(overflowMutex_);
        auto found = overflow_.find(key);
        return found != overflow_.end() && found->second.tag == tag;
    }

private:
    struct Entry {
        int tag;
        uint64_t size;
    };
    // A slot's key is the object's address, or one of these marks, which no
    // object's address can be. A slot that held an object stays marked gone
    // and never becomes kNever again, so that a walk may end at kNever.
    static constexpr uintptr_t kNever = 0;
    static constexpr uintptr_t kBusy = 1; // being filled or emptied
    static constexpr uintptr_t kGone = 2;
    struct Slot {
        std::atomic<uintptr_t> key{kNever};
        // Written while the slot is busy; the key's store publishes them.
        std::atomic<int> tag{0};
        std::atomic<uint64_t> size{0};
    };
    static constexpr int kSlotBits = 11;
    static constexpr int kRun = 16;

    static uintptr_t keyOf(const void* object) { return reinterpret_cast<uintptr_t>(object); }

    // The slots of an object's run start at the top bits of its address
    // times a large odd constant, so that blocks that follow one another in
    // memory start far apart.
    Slot& slotAt(uintptr_t key, int step) const
    {
        uint64_t first = (uint64_t(key) * 0x9E3779B97F4A7C15u) >> (64 - kSlotBits);
        return slots_[(first + uint64_t(step)) & ((uint64_t(1) << kSlotBits) - 1)];
    }

    // The slot that holds key, or nullptr when none of its run does.
    Slot* find(uintptr_t key) const
    {
        for (int step = 0; step < kRun; ++step) {
            Slot& slot = slotAt(key, step);
            uintptr_t seen = slot.key.load(std::memory_order_acquire);
            if (seen == key)
                return &slot;
            if (seen == kNever)
                return nullptr;
        }
        return nullptr;
    }

    mutable Slot slots_[1 << kSlotBits];
    mutable std::mutex overflowMutex_;
    std::unordered_map<uintptr_t, Entry> overflow_;
    std::atomic<int64_t> overflowCount_{0};
};

} // namespace zxkrn
