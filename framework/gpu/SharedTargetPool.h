// The process-wide pool of reduced-size scratch targets (the scale target and the debris capture
// target). Every instance drawing at the same size in the same GL context shares one GL_RGBA8
// target; entries are reference-counted by slots and the last release deletes the GL objects.
//
// The pool is plain static data without a lock: all instances are driven from the host's
// rendering thread. Because an entry is shared, a user fills the target and consumes it within one
// frame call; its contents never carry over to another frame or another instance.
#pragma once

#include <cstddef>

#include "framework/gpu/RenderTarget.h"

namespace framework {

struct SharedTargetEntry;

// A per-instance reference into the pool: empty or naming one entry.
struct SharedTargetSlot {
    SharedTargetEntry* entry = nullptr;

    bool Empty() const { return entry == nullptr; }
    // The shared target, or nullptr when the slot is empty.
    const RenderTarget* Target() const;
};

// Makes the slot reference a GL_RGBA8 target of this size for the current GL context. A slot
// holding another size or context drops that reference first. False (slot empty) when no target
// can be made; nothing is left behind then.
bool AcquireSharedTarget(SharedTargetSlot& slot, int width, int height);

// Drops the slot's reference; the entry's GL objects are deleted with its last reference. Must
// run with the entry's context current. Safe on an empty slot.
void ReleaseSharedTarget(SharedTargetSlot& slot);

// Inspection for tests and diagnostics.
std::size_t SharedTargetEntryCount();
int SharedTargetRefCount(const SharedTargetSlot& slot);  // 0 for an empty slot

}  // namespace framework
