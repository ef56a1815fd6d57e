#pragma once

#include <QFuture>

// Marks, for ThreadSanitizer, the hand-offs between threads that Qt makes: Qt is not built with the
// sanitizer, so the locks inside it are invisible and every hand-off through it would be reported as
// a race. release(key) on one thread happens before a later acquire(key) on another. Each call an
// executor runs has the key of its own future, so a consumer is ordered after the calls whose
// futures it has seen finish, and after no others; each executor has a key of its own for its end.
// No effect in other builds.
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

inline void release([[maybe_unused]] const void *key)
{
#ifdef LUMIVALE_TSAN
    __tsan_release(const_cast<void *>(key));
#endif
}

inline void acquire([[maybe_unused]] const void *key)
{
#ifdef LUMIVALE_TSAN
    __tsan_acquire(const_cast<void *>(key));
#endif
}

#ifdef LUMIVALE_TSAN
// The keys of the call running on this thread, set by SerialExecutor, for beforeChildProcess.
inline thread_local const void *t_futureKey = nullptr;
inline thread_local const void *t_executorKey = nullptr;
#endif

inline void enterCall([[maybe_unused]] const void *futureKey, [[maybe_unused]] const void *executorKey)
{
#ifdef LUMIVALE_TSAN
    t_futureKey = futureKey;
    t_executorKey = executorKey;
#endif
}

// Before a child process starts on this thread. Qt 6.4 starts children with vfork semantics: the child
// runs the sanitizer's interceptors on this thread's own state and never returns from execve, which
// leaves the thread ignoring its accesses and hand-offs from then on. So what the running call did so
// far is handed off now, while that still counts. tst_ddccontroller under make test-tsan shows whether
// this is still needed.
inline void beforeChildProcess()
{
#ifdef LUMIVALE_TSAN
    if (t_futureKey)
        release(t_futureKey);
    if (t_executorKey)
        release(t_executorKey);
#endif
}

// The key of a future: the address of the state its copies share, which lives as long as any of them.
template <typename T> const void *keyOf(const QFuture<T> &future)
{
    return &QFutureInterfaceBase::get(future).resultStoreBase();
}

// For the thread that has seen future finish, before it reads what the call left.
template <typename T> void received(const QFuture<T> &future)
{
#ifdef LUMIVALE_TSAN
    acquire(keyOf(future));
#else
    Q_UNUSED(future);
#endif
}

} // namespace ThreadHandoff
