// The shared read descriptors: a table of the files that read-only handles
// have open, by volume and identity, with each descriptor's count of users.
//
// The table takes no lock. It has a fixed number of slots, each of which
// holds one file in a single word of state: the descriptor, its count of
// users, and a generation that changes every time the slot is filled. A
// file goes to the first free slot from the one its identity picks; an open
// that finds its file there counts itself in with a compare-and-swap of
// that word, which fails when the slot was emptied, or emptied and filled
// again, after the open read whose file it holds. A file that finds no free
// slot is not shared, and a look-up that misses a file only costs an open of
// its own: both are slower, never wrong.
#include "kernel/read_descriptors.h"

#include <atomic>

namespace zxkrn {
namespace {

constexpr int kSlotBits = 6;
constexpr int kSlots = 1 << kSlotBits;

// The state word: the descriptor in the low 32 bits, then the count of
// users, then the generation. A slot with no users is free.
constexpr int kUserShift = 32;
constexpr int kUserBits = 12;
constexpr int kGenerationShift = kUserShift + kUserBits;
constexpr uint64_t kOneUser = uint64_t(1) << kUserShift;
constexpr uint64_t kMostUsers = (uint64_t(1) << kUserBits) - 1;

uint64_t usersOf(uint64_t state)
{
    return (state >> kUserShift) & kMostUsers;
}

int descriptorOf(uint64_t state)
{
    return static_cast<int>(static_cast<uint32_t>(state));
}

// The state of a free slot that held the file of state.
uint64_t emptied(uint64_t state)
{
    return state >> kGenerationShift << kGenerationShift;
}

// The state of a slot filled with descriptor, used by the one opener, after
// the free state free.
uint64_t filled(uint64_t free, int descriptor)
{
    return (((free >> kGenerationShift) + 1) << kGenerationShift) | kOneUser | static_cast<uint32_t>(descriptor);
}

// Each slot takes a cache line of its own, so that counting the users of
// one file never slows the threads that read another.
struct alignas(64) Slot {
    std::atomic<uint64_t> state{0};
    // Written only between the claim of a free slot and the state that
    // makes it live, which publishes them.
    std::atomic<uint64_t> device{0};
    std::atomic<uint64_t> identity{0};

    bool holds(const FileStatus& file) const
    {
        return device.load(std::memory_order_relaxed) == file.device &&
               identity.load(std::memory_order_relaxed) == file.identity;
    }
};

Slot slots[kSlots];

// The slot a file's search starts from: the top bits of its identity times
// a large odd constant, so that files made one after another, whose
// identities follow one another, start far apart.
int firstSlot(const FileStatus& file)
{
    return static_cast<int>(((file.identity ^ file.device << 32) * 0x9E3779B97F4A7C15u) >> (64 - kSlotBits));
}

// The slot at step of the search that starts from first.
Slot& slotAt(int first, int step)
{
    return slots[(first + step) % kSlots];
}

// Counts one more user into a slot that holds file; returns its descriptor,
// or -1 when the slot holds another file or no longer holds this one.
int countIn(Slot& slot, const FileStatus& file)
{
    uint64_t state = slot.state.load(std::memory_order_acquire);
    if (usersOf(state) == 0 || !slot.holds(file))
        return -1;
    while (usersOf(state) > 0 && usersOf(state) < kMostUsers) {
        // A failed exchange reloads the state; a changed generation or
        // descriptor means another file may be here now.
        uint64_t seen = state;
        if (slot.state.compare_exchange_weak(state, state + kOneUser, std::memory_order_acq_rel))
            return descriptorOf(state);
        if (emptied(state) != emptied(seen) || descriptorOf(state) != descriptorOf(seen))
            return -1;
    }
    return -1;
}

// Counts one user fewer out of the slot; returns true when it was the last.
bool countOut(Slot& slot, uint64_t state)
{
    for (;;) {
        uint64_t next = usersOf(state) > 1 ? state - kOneUser : emptied(state);
        if (slot.state.compare_exchange_weak(state, next, std::memory_order_acq_rel))
            return usersOf(next) == 0;
    }
}

} // namespace

bool shareDescriptor(int descriptor, const FileStatus& file)
{
    int first = firstSlot(file);
    for (int step = 0; step < kSlots; ++step) {
        Slot& slot = slotAt(first, step);
        uint64_t state = slot.state.load(std::memory_order_relaxed);
        // Claimed as the busy state of a slot with no users and the largest
        // descriptor, which no look-up takes for a live one.
        const uint64_t busy = emptied(state) | kMostUsers << kUserShift | 0xFFFFFFFFu;
        if (usersOf(state) != 0 ||
            !slot.state.compare_exchange_strong(state, busy, std::memory_order_acquire))
            continue;
        slot.device.store(file.device, std::memory_order_relaxed);
        slot.identity.store(file.identity, std::memory_order_relaxed);
        slot.state.store(filled(state, descriptor), std::memory_order_release);
        return true;
    }
    return false;
}

int borrowDescriptor(const FileStatus& file)
{
    if (file.kind != FileKind::regular)
        return -1;
    int first = firstSlot(file);
    for (int step = 0; step < kSlots; ++step) {
        Slot& slot = slotAt(first, step);
        int descriptor = countIn(slot, file);
        if (descriptor >= 0)
            return descriptor;
    }
    return -1;
}

int releaseDescriptor(int descriptor, const FileStatus& file)
{
    int first = firstSlot(file);
    for (int step = 0; step < kSlots; ++step) {
        Slot& slot = slotAt(first, step);
        uint64_t state = slot.state.load(std::memory_order_acquire);
        // The caller counts as a user, so the slot stays live until it leaves.
        if (usersOf(state) == 0 || descriptorOf(state) != descriptor || !slot.holds(file))
            continue;
        return countOut(slot, state) ? close(descriptor) : 0;
    }
    return close(descriptor);
}

bool anyDescriptorShared()
{
    for (const Slot& slot : slots)
        if (usersOf(slot.state.load(std::memory_order_relaxed)) != 0)
            return true;
    return false;
}

} // namespace zxkrn
