// The shared read descriptors: a table of the files that read-only handles
// have open, by volume and identity, with each descriptor's count of users.
#include "kernel/read_descriptors.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace zxkrn {
namespace {

struct FileKey {
    uint64_t device;
    uint64_t identity;
    bool operator==(const FileKey&) const = default;
};

struct FileKeyHash {
    size_t operator()(const FileKey& key) const
    {
        return std::hash<uint64_t>()(key.identity * 0x9E3779B97F4A7C15u ^ key.device);
    }
};

struct Shared {
    int descriptor;
    int64_t users;
};

class SharedDescriptors {
public:
    bool share(int descriptor, const FileStatus& file)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bool added = byFile_.try_emplace(keyOf(file), Shared{descriptor, 1}).second;
        count_.store(byFile_.size(), std::memory_order_relaxed);
        return added;
    }

    int borrow(const FileStatus& file)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = byFile_.find(keyOf(file));
        if (found == byFile_.end())
            return -1;
        found->second.users += 1;
        return found->second.descriptor;
    }

    int release(int descriptor, const FileStatus& file)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto found = byFile_.find(keyOf(file));
            if (found != byFile_.end() && found->second.descriptor == descriptor) {
                if (--found->second.users > 0)
                    return 0;
                byFile_.erase(found);
                count_.store(byFile_.size(), std::memory_order_relaxed);
            }
        }
        return close(descriptor);
    }

    bool any() const { return count_.load(std::memory_order_relaxed) != 0; }

private:
    static FileKey keyOf(const FileStatus& file) { return {file.device, file.identity}; }

    std::mutex mutex_;
    std::unordered_map<FileKey, Shared, FileKeyHash> byFile_;
    std::atomic<size_t> count_{0};
};

SharedDescriptors& shared()
{
    static SharedDescriptors instance;
    return instance;
}

} // namespace

bool shareDescriptor(int descriptor, const FileStatus& file)
{
    return shared().share(descriptor, file);
}

int borrowDescriptor(const FileStatus& file)
{
    return file.kind == FileKind::regular ? shared().borrow(file) : -1;
}

int releaseDescriptor(int descriptor, const FileStatus& file)
{
    return shared().release(descriptor, file);
}

bool anyDescriptorShared()
{
    return shared().any();
}

} // namespace zxkrn
