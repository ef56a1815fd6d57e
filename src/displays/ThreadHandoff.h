#pragma once

// Marks, for ThreadSanitizer, a hand-off between threads that Qt makes: Qt is not built with the
// sanitizer, so the locks inside it are invisible and every hand-off through it would be reported as
// a race. release() on one thread happens before a later acquire() on another. One token for all
// executors, because a call must acquire before it reads anything it captured. No effect in other
// builds.
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define LUMIVALE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#include <sanitizer/tsan_interface.h>
#define LUMIVALE_TSAN 1
#endif
#endif

namespace ThreadHandoff {

#ifdef LUMIVALE_TSAN
inline char token;
#endif

inline void release()
{
#ifdef LUMIVALE_TSAN
    __tsan_release(&token);
#endif
}

inline void acquire()
{
#ifdef LUMIVALE_TSAN
    __tsan_acquire(&token);
#endif
}

} // namespace ThreadHandoff
