#include "pelloria_win32.h"

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>
// clang-format on

// Transfer progress on the taskbar button: the window's title stays the program's name,
// so the button is where the progress of uploads and downloads shows outside the window.

namespace pelloria::win32 {

namespace {

// One per UI thread, created on first use and kept: the shell's object is cheap to hold
// and slow to create.
ITaskbarList3* taskbar() {
    static thread_local ITaskbarList3* list = nullptr;
    static thread_local bool tried = false;
    if (tried) return list;
    tried = true;
    ITaskbarList3* created = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&created))))
        return nullptr;
    if (FAILED(created->HrInit())) {
        created->Release();
        return nullptr;
    }
    list = created;
    return list;
}

} // namespace

bool showTaskbarProgress(void* window, int percent) {
    ITaskbarList3* list = taskbar();
    if (list == nullptr || window == nullptr) return false;
    // The button belongs to the top-level window, whichever of its windows is named.
    HWND handle = GetAncestor(static_cast<HWND>(window), GA_ROOT);
    if (handle == nullptr) return false;
    if (percent < 0) return SUCCEEDED(list->SetProgressState(handle, TBPF_NOPROGRESS));
    const ULONGLONG done = ULONGLONG(percent > 100 ? 100 : percent);
    return SUCCEEDED(list->SetProgressState(handle, TBPF_NORMAL)) &&
           SUCCEEDED(list->SetProgressValue(handle, done, 100));
}

} // namespace pelloria::win32
