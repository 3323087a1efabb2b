// Critical sections over recursive POSIX mutexes, set up on first entry.
#include "Win32/Sync.h"

#include <new>
#include <pthread.h>
#include <sched.h>

static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::lock), "a mutex must fit the section");
static_assert(alignof(pthread_mutex_t) <= 16, "the section's storage is aligned for a mutex");

namespace {

enum { Untouched = 0, SettingUp = 1, Ready = 2 };

pthread_mutex_t *mutex_of(CRITICAL_SECTION *section) { return reinterpret_cast<pthread_mutex_t *>(section->lock); }

// One thread sets the mutex up; any other arriving meanwhile waits until it is ready.
// Nothing here allocates: the heap's own lock comes through this path.
void set_up(CRITICAL_SECTION *section) {
    int expected = Untouched;
    if (__atomic_compare_exchange_n(&section->state, &expected, SettingUp, false, __ATOMIC_ACQUIRE,
                                    __ATOMIC_ACQUIRE)) {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(new (section->lock) pthread_mutex_t, &attributes);
        pthread_mutexattr_destroy(&attributes);
        __atomic_store_n(&section->state, int(Ready), __ATOMIC_RELEASE);
        return;
    }
    while (__atomic_load_n(&section->state, __ATOMIC_ACQUIRE) != Ready)
        sched_yield();
}

} // namespace

void EnterCriticalSection(CRITICAL_SECTION *section) {
    if (__atomic_load_n(&section->state, __ATOMIC_ACQUIRE) != Ready)
        set_up(section);
    pthread_mutex_lock(mutex_of(section));
}

void LeaveCriticalSection(CRITICAL_SECTION *section) {
    if (__atomic_load_n(&section->state, __ATOMIC_ACQUIRE) == Ready)
        pthread_mutex_unlock(mutex_of(section));
}

void DeleteCriticalSection(CRITICAL_SECTION *section) {
    if (__atomic_load_n(&section->state, __ATOMIC_ACQUIRE) != Ready)
        return;
    pthread_mutex_destroy(mutex_of(section));
    __atomic_store_n(&section->state, int(Untouched), __ATOMIC_RELEASE);
}
