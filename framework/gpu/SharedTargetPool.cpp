#include "framework/gpu/SharedTargetPool.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/Platform.h"

namespace framework {

struct SharedTargetEntry {
    const void* context = nullptr;
    int width = 0;
    int height = 0;
    GLenum format = GL_RGBA8;
    int count = 0;
    RenderTarget target;
};

namespace {

using PoolList = std::vector<std::unique_ptr<SharedTargetEntry>>;

// A plain pointer, not an object with a destructor: instances may release their slots during
// process teardown, after function-local statics with destructors would already be gone. The
// list lives only while some target is shared, so a host that unloads the plug-in (or a process
// that ends) with every instance gone leaves nothing of it on the heap.
PoolList*& PoolStorage() {
    static PoolList* pool = nullptr;
    return pool;
}

PoolList& Pool() {
    PoolList*& pool = PoolStorage();
    if (!pool) pool = new PoolList();
    return *pool;
}

void DropPoolIfEmpty() {
    PoolList*& pool = PoolStorage();
    if (pool && pool->empty()) {
        delete pool;
        pool = nullptr;
    }
}

bool Matches(const SharedTargetEntry& e, const void* ctx, int width, int height) {
    return e.context == ctx && e.width == width && e.height == height && e.format == GL_RGBA8 &&
           e.target.Exists();
}

}  // namespace

const RenderTarget* SharedTargetSlot::Target() const { return entry ? &entry->target : nullptr; }

bool AcquireSharedTarget(SharedTargetSlot& slot, int width, int height) {
    const void* ctx = platform::CurrentGLContext();
    if (slot.entry && Matches(*slot.entry, ctx, width, height)) return true;
    ReleaseSharedTarget(slot);

    auto& pool = Pool();
    for (auto& e : pool) {
        if (Matches(*e, ctx, width, height)) {
            ++e->count;
            slot.entry = e.get();
            return true;
        }
    }

    auto entry = std::make_unique<SharedTargetEntry>();
    if (!entry->target.Create(width, height, GL_RGBA8)) {  // Create left nothing behind
        DropPoolIfEmpty();
        return false;
    }
    entry->context = ctx;
    entry->width = width;
    entry->height = height;
    entry->count = 1;
    slot.entry = entry.get();
    pool.push_back(std::move(entry));
    return true;
}

void ReleaseSharedTarget(SharedTargetSlot& slot) {
    SharedTargetEntry* held = slot.entry;
    slot.entry = nullptr;
    if (!held) return;
    if (--held->count >= 1) return;
    auto& pool = Pool();
    auto it = std::find_if(pool.begin(), pool.end(), [held](const auto& e) { return e.get() == held; });
    held->target.Release();
    if (it != pool.end()) pool.erase(it);  // keeps the order of the others
    DropPoolIfEmpty();
}

std::size_t SharedTargetEntryCount() {
    const PoolList* pool = PoolStorage();
    return pool ? pool->size() : 0;
}

int SharedTargetRefCount(const SharedTargetSlot& slot) { return slot.entry ? slot.entry->count : 0; }

}  // namespace framework
