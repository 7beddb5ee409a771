/*
 * Asks the platform to take back memory the process can spare; on other systems release does
 * nothing.
 */
#include "desktop/memory_trim.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)
#include "pelloria_win32.h"
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace memory_trim {

void release() {
#if defined(Q_OS_WIN)
    (void)pelloria::win32::trimWorkingSet();
#elif defined(__GLIBC__)
    (void)malloc_trim(0);
#endif
}

} // namespace memory_trim
