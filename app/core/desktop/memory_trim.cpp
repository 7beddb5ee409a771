/*
 * Hands unused memory back with one system or library call, and does nothing where neither Windows
 * nor glibc is present.
 */
#include "desktop/memory_trim.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace memory_trim {

void release() {
#if defined(Q_OS_WIN)
    (void)SetProcessWorkingSetSize(GetCurrentProcess(), SIZE_T(-1), SIZE_T(-1));
#elif defined(__GLIBC__)
    (void)malloc_trim(0);
#endif
}

} // namespace memory_trim
