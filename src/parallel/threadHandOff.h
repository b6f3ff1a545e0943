#pragma once

// Hand-offs between threads that Qt orders with its own locks: the thread
// pool's queue and the futures' state. ThreadSanitizer does not see those
// locks in a Qt built without it, so under the sanitizer these calls state
// what the locks guarantee: what one thread wrote before handOff(token) is
// seen by a thread after a later takeOver(token). A token is any address the
// two sides agree on; one token per direction, so that the threads on one
// side are not ordered among themselves. Without the sanitizer they are
// nothing.

#if defined(__SANITIZE_THREAD__)
#define VQ_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VQ_THREAD_SANITIZER 1
#endif
#endif

#ifdef VQ_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

// Public and header-only: a host's own threads (the tool's picture) annotate
// their hand-offs the same way.
namespace vq {

#ifdef VQ_THREAD_SANITIZER
inline void handOff(const void* token)
{
    __tsan_release(const_cast<void*>(token));
}

inline void takeOver(const void* token)
{
    __tsan_acquire(const_cast<void*>(token));
}
#else
inline void handOff(const void*) {}
inline void takeOver(const void*) {}
#endif

} // namespace vq
