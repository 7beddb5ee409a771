#pragma once

// The one seam between the host program and the application library it loads at run
// time: a plain C structure and one exported C function, so that the two can be built by
// different compilers and the host needs nothing of the application's toolkit.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The name under which the application library exports its entry point.
#define PELLORIA_APP_ENTRY "PelloriaAppStart"

typedef struct PelloriaHost {
    // sizeof(PelloriaHost) as the host was built: an older library can tell what it has.
    uint32_t size;
    // The host's main window (an HWND), hidden; the library shows it when it is ready.
    void* window;
    // The program's arguments without the program path, as UTF-8 texts.
    int argc;
    const char* const* argv;

    // Makes `child` (an HWND) the host window's only child, filling its client area.
    void* hostContext;
    void (*attachContent)(void* hostContext, void* child);

    // Filled in by the library (each may stay null). `handleMessage` sees every message
    // of the host window first; nonzero means it handled it and `*result` is the answer.
    void* appContext;
    int (*handleMessage)(void* appContext, void* window, unsigned message, uintptr_t wparam,
                         intptr_t lparam, intptr_t* result);
    // The host window is being destroyed: the library stops its engine.
    void (*shutdown)(void* appContext);
} PelloriaHost;

// Starts the application inside the host window. Nonzero when it could not start; the
// host then exits with code 1.
typedef int (*PelloriaAppStartFunction)(PelloriaHost* host);

#ifdef __cplusplus
}
#endif
