// A stand-in for the application library: the same exported entry point as the real one,
// with a plain child window for a view. It writes down what the host gave it (to the file
// named by PELLORIA_STANDIN_RECORD) so that the tests can check the host's side of the seam.

#include "app_entry.h"

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
// clang-format on

#include <string>

namespace {

// A message the stand-in answers itself, to show that it sees the host's messages first.
constexpr UINT kAnsweredMessage = WM_APP + 71;

std::wstring recordPath() {
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetEnvironmentVariableW(L"PELLORIA_STANDIN_RECORD", path, MAX_PATH + 1);
    return length > 0 && length <= MAX_PATH ? std::wstring(path, length) : std::wstring();
}

void append(const std::string& text) {
    const std::wstring path = recordPath();
    if (path.empty()) return;
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(file);
}

int answer(void*, void*, unsigned message, uintptr_t, intptr_t, intptr_t* result) {
    if (message != kAnsweredMessage) return 0;
    *result = 42;
    return 1;
}

void shutdown(void*) {
    append("shutdown\n");
}

} // namespace

extern "C" __declspec(dllexport) int PelloriaAppStart(PelloriaHost* host) {
    if (host == nullptr || host->size < sizeof(PelloriaHost)) return 2;
    if (GetEnvironmentVariableW(L"PELLORIA_STANDIN_FAIL", nullptr, 0) > 0) return 1;

    WNDCLASSW viewClass{};
    viewClass.lpfnWndProc = DefWindowProcW;
    viewClass.hInstance = GetModuleHandleW(nullptr);
    viewClass.lpszClassName = L"PelloriaStandInView";
    RegisterClassW(&viewClass);
    // A toolkit's view starts as a top-level window of its own; the host makes it a child.
    HWND view = CreateWindowExW(0, viewClass.lpszClassName, L"view", WS_POPUP, 0, 0, 100, 100,
                                nullptr, nullptr, viewClass.hInstance, nullptr);
    if (view == nullptr) return 3;
    host->attachContent(host->hostContext, view);

    HWND window = static_cast<HWND>(host->window);
    RECT client{};
    RECT viewRect{};
    GetClientRect(window, &client);
    GetClientRect(view, &viewRect);
    std::string record = "load\n";
    bool hidden = false;
    for (int i = 0; i < host->argc; ++i) {
        record += std::string("arg=") + host->argv[i] + "\n";
        hidden = hidden || std::string(host->argv[i]) == "--hidden";
    }
    record += std::string("child=") + (GetParent(view) == window ? "1" : "0") + "\n";
    record += std::string("filled=") +
              (viewRect.right == client.right && viewRect.bottom == client.bottom ? "1" : "0") +
              "\n";
    record += std::string("visible-before=") + (IsWindowVisible(window) ? "1" : "0") + "\n";
    record += "ready\n";
    append(record);

    host->handleMessage = answer;
    host->shutdown = shutdown;
    // The real application shows the window once its first frame is drawn, unless it
    // starts in the tray.
    if (!hidden) ShowWindow(window, SW_SHOW);
    return 0;
}
