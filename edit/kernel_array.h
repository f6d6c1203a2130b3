// A growing array in kernel memory, for records whose number a walk of the
// file finds out: the kernel's accounting sees it, and its fault injection
// can fail it.
#pragma once

#include <cstdint>
#include <type_traits>

#include "zxgif/kernel.h"

template <class T>
struct KernelArray {
    static_assert(std::is_trivially_copyable_v<T>);

    T* items = nullptr;
    uint32_t size = 0;
    uint32_t capacity = 0;

    KernelArray() = default;
    KernelArray(const KernelArray&) = delete;
    KernelArray& operator=(const KernelArray&) = delete;
    ~KernelArray() { krnMemFree(items); }

    // Appends item; false when memory is short or the array would pass 4 GiB
    // (the array is then as it was).
    bool push(const T& item)
    {
        if (size == capacity && !grow())
            return false;
        items[size++] = item;
        return true;
    }

    T& operator[](uint32_t k) { return items[k]; }
    const T& operator[](uint32_t k) const { return items[k]; }
    T* begin() { return items; }
    T* end() { return items + size; }

private:
    bool grow()
    {
        const uint64_t wanted = capacity < 16 ? 16 : uint64_t(capacity) * 2;
        if (wanted * sizeof(T) > UINT32_MAX)
            return false;
        void* grown = krnMemRealloc(items, uint32_t(wanted * sizeof(T)));
        if (!grown)
            return false;
        items = static_cast<T*>(grown);
        capacity = uint32_t(wanted);
        return true;
    }
};
