#pragma once

// Gives memory back to the system while the window is hidden: on Windows the working set
// is emptied, on Linux the C library's free lists are returned with malloc_trim. Failures
// are ignored; the process only keeps more memory than it needs.
namespace memory_trim {

void release();

} // namespace memory_trim
