#include "framework/SharedTargetPool.h"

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

// Created on first use and never destroyed: instances may release their slots during process
// teardown, after function-local statics with destructors would already be gone.
std::vector<std::unique_ptr<SharedTargetEntry>>& Pool() {
    static auto* pool = new std::vector<std::unique_ptr<SharedTargetEntry>>();
    return *pool;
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
    if (!entry->target.Create(width, height, GL_RGBA8)) return false;  // Create left nothing behind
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
}

std::size_t SharedTargetEntryCount() { return Pool().size(); }

int SharedTargetRefCount(const SharedTargetSlot& slot) { return slot.entry ? slot.entry->count : 0; }

}  // namespace framework
