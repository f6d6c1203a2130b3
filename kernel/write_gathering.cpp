// Gathers small writes into large ones (kernel/write_gathering.h).
#include "kernel/write_gathering.h"

#include <cstring>

#include "kernel/block_cache.h"

namespace zxkrn {

GatheredWrites::~GatheredWrites()
{
    giveBlock(buffer_, kCapacity);
}

bool GatheredWrites::take(int64_t at, const uint8_t* bytes, int64_t count)
{
    if (count <= 0 || count > kCapacity)
        return false;
    if (!buffer_ && !(buffer_ = static_cast<uint8_t*>(takeBlock(kCapacity, false))))
        return false;
    if (length_ == 0) {
        head_ = 0;
        start_ = at;
    } else if (at == start_ + length_) {
        if (length_ + count > kCapacity)
            return false;
        if (head_ + length_ + count > kCapacity) {
            std::memmove(buffer_, buffer_ + head_, static_cast<size_t>(length_));
            head_ = 0;
        }
    } else if (at + count == start_) {
        if (length_ + count > kCapacity)
            return false;
        // Written back first: the waiting bytes move to the buffer's end
        // once, and the next ones go in front of them.
        if (head_ < count) {
            std::memmove(buffer_ + kCapacity - length_, buffer_ + head_, static_cast<size_t>(length_));
            head_ = kCapacity - length_;
        }
        head_ -= count;
        start_ = at;
        std::memcpy(buffer_ + head_, bytes, static_cast<size_t>(count));
        length_ += count;
        return true;
    } else {
        return false;
    }
    std::memcpy(buffer_ + head_ + length_, bytes, static_cast<size_t>(count));
    length_ += count;
    return true;
}

} // namespace zxkrn
