#include "launcher/infrastructure/compression/LzmaNative.h"

#include <array>
#include <atomic>
#include <bitset>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "launcher/infrastructure/compression/NativeText.h"
#include "launcher_native.h"

namespace launcher::infrastructure::compression {

namespace {

// The native progress function is a bare function pointer with no user argument, and the
// encoder may call it from a thread of its own. A thread_local slot would miss those calls,
// and one global slot would hand one caller's reports to another when two calls overlap.
// So each call borrows one of a fixed set of distinct trampolines for its duration; the
// trampoline's slot points at that call's callback. The native side never calls back after
// returning, so the slot can be reused as soon as the call is over. When every slot is in
// use, a further call with progress waits for one to come free.
constexpr std::size_t SlotCount = 32;

struct ProgressSlots {
    std::array<std::atomic<const LzmaProgressCallback*>, SlotCount> callbacks{};
    std::mutex mutex;
    std::condition_variable freed;
    std::bitset<SlotCount> busy;
};

ProgressSlots& Slots() {
    static ProgressSlots slots;
    return slots;
}

template <std::size_t Index>
void Trampoline(std::size_t bytesProcessed, std::size_t totalBytes) noexcept {
    const LzmaProgressCallback* callback =
        Slots().callbacks[Index].load(std::memory_order_acquire);
    if (callback == nullptr) return;
    // Nothing may unwind through the codec's C frames.
    try {
        (*callback)(bytesProcessed, totalBytes);
    } catch (...) {
    }
}

template <std::size_t... Index>
constexpr std::array<lzma_progress_callback, SlotCount> MakeTrampolines(std::index_sequence<Index...>) {
    return {&Trampoline<Index>...};
}

constexpr std::array<lzma_progress_callback, SlotCount> Trampolines =
    MakeTrampolines(std::make_index_sequence<SlotCount>{});

// Holds a trampoline for one native call; none for an empty callback.
class ProgressLease {
public:
    explicit ProgressLease(const LzmaProgressCallback& callback) {
        if (!callback) return;
        ProgressSlots& slots = Slots();
        std::unique_lock lock(slots.mutex);
        slots.freed.wait(lock, [&] { return !slots.busy.all(); });
        std::size_t index = 0;
        while (slots.busy.test(index)) ++index;
        slots.busy.set(index);
        slots.callbacks[index].store(&callback, std::memory_order_release);
        _index = index;
    }
    ~ProgressLease() {
        if (_index == SlotCount) return;
        ProgressSlots& slots = Slots();
        slots.callbacks[_index].store(nullptr, std::memory_order_release);
        {
            std::lock_guard lock(slots.mutex);
            slots.busy.reset(_index);
        }
        slots.freed.notify_one();
    }
    ProgressLease(const ProgressLease&) = delete;
    ProgressLease& operator=(const ProgressLease&) = delete;

    lzma_progress_callback Pointer() const noexcept {
        return _index == SlotCount ? nullptr : Trampolines[_index];
    }

private:
    std::size_t _index = SlotCount;
};

}  // namespace

std::string LzmaNative::lzma_get_last_error() { return NativeText::Copy(::lzma_get_last_error()); }

std::int32_t LzmaNative::lzma_get_uncompressed_size(const std::uint8_t* src, std::size_t srcLen,
                                                    std::size_t& uncompressedSize) {
    uncompressedSize = 0;
    return ::lzma_get_uncompressed_size(src, srcLen, &uncompressedSize);
}

std::int32_t LzmaNative::lzma_compress_file(const std::string& sourcePath, const std::string& destPath,
                                            std::size_t sourceSize, std::int32_t level,
                                            const LzmaProgressCallback& progressCallback) {
    ProgressLease lease(progressCallback);
    return ::lzma_compress_file(NativeText::Path(sourcePath), NativeText::Path(destPath), sourceSize,
                                level, lease.Pointer());
}

std::int32_t LzmaNative::lzma_decompress_file(const std::string& sourcePath, const std::string& destPath,
                                              const LzmaProgressCallback& progressCallback) {
    ProgressLease lease(progressCallback);
    return ::lzma_decompress_file(NativeText::Path(sourcePath), NativeText::Path(destPath),
                                  lease.Pointer());
}

}  // namespace launcher::infrastructure::compression
