#pragma once
// Replies, errors and strings xcb hands over in memory the caller frees: owned here, freed
// when they go out of scope.
#include <cstdlib>
#include <memory>

namespace duskell::x11 {

struct FreeXcbMemory {
    void operator()(void* memory) const { std::free(memory); }
};

template <typename T> using Reply = std::unique_ptr<T, FreeXcbMemory>;

// Lets go of a reply or error at once: the request was only waited for.
inline void discard(void* replyOrError) {
    Reply<void> dropped(replyOrError);
}

} // namespace duskell::x11
