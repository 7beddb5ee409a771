/*
 * Puts the application on screen on Windows: a native top-level window loads the application
 * library and keeps the library's view stretched over its client area. Messages enter through a
 * static window procedure that finds the object stored with the handle and passes them to a
 * virtual handler, where the host window offers them to the library before the base class reacts.
 * Creation ends in a hook that starts the library, and destruction goes through a matching hook
 * that stops it. Dragging a window edge runs a message loop of its own in place of the system's.
 * The registration of the window class is shared between window objects.
 */
#include "host_window.h"

#include "pelloria_win32.h"

// clang-format off
#include <objbase.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <io.h>
#include <iostream>
#include <memory>

namespace pelloria::win32 {

namespace {

const wchar_t kThemeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Windows 10 and later have these; an older system (or Wine) may lack them, and the
// window then works without them.
template <typename Function>
Function systemFunction(const wchar_t* library, const char* name) {
    // An already loaded module is used as it is. One loaded here is never freed, so callers can
    // keep the returned pointer in a static for the rest of the process.
    HMODULE module = GetModuleHandleW(library);
    if (module == nullptr) module = LoadLibraryW(library);
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

HRESULT WINAPI systemDwmSetter(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
    using Function = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    // Looked up on the first call and then kept, even when the result is null; on such a system
    // each call answers E_NOTIMPL and the title bar keeps its look.
    static const Function set = systemFunction<Function>(L"dwmapi.dll", "DwmSetWindowAttribute");
    return set ? set(window, attribute, value, size) : E_NOTIMPL;
}

DwmAttributeSetter dwmSetter = systemDwmSetter;

// Tries the monitor's own DPI, then the DPI of the screen device context, then 96, so the result
// is never zero and can be used as a scale without a check.
UINT dpiOfMonitorAt(POINT point) {
    // MDT_EFFECTIVE_DPI = 0
    using Function = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static const Function dpiForMonitor =
        systemFunction<Function>(L"shcore.dll", "GetDpiForMonitor");
    // A point outside every monitor still gets the nearest one.
    HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
    UINT x = 0;
    UINT y = 0;
    if (monitor && dpiForMonitor && SUCCEEDED(dpiForMonitor(monitor, 0, &x, &y)) && x > 0) return x;
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? UINT(dpi) : 96;
}

// Shared by every window object: the class is registered once and removed with the last.
int liveWindows = 0;
bool classRegistered = false;

// A corner passes one horizontal and one vertical test: HTTOPLEFT moves both left and top. That is
// why sizedRect can treat the two axes separately.
bool movesLeft(int hit) {
    return hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT;
}
bool movesRight(int hit) {
    return hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT;
}
bool movesTop(int hit) {
    return hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT;
}
bool movesBottom(int hit) {
    return hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT;
}

bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void place(HWND window, const RECT& r) {
    SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

// --- The sizing rectangle -------------------------------------------------------------------

RECT sizedRect(const RECT& start, int hit, long dx, long dy, const SizeLimits& limits) {
    // Works from the rectangle at the start of the drag and the total cursor movement, not from
    // the last step, so clamping at a limit does not add up to drift between cursor and edge.
    RECT r = start;
    const long width = start.right - start.left;
    const long height = start.bottom - start.top;
    if (movesLeft(hit)) {
        const long w = width - dx;
        // The right edge stays fixed while the left one moves. With left 100, right 500, a minimum
        // of 300 and dx 150, the wanted width is 250, so left becomes 500 - 300 = 200 and not 250.
        r.left = w < limits.minWidth ? start.right - limits.minWidth
                                     : start.right - std::min(w, limits.maxWidth);
    } else if (movesRight(hit)) {
        const long w = std::min(std::max(width + dx, limits.minWidth), limits.maxWidth);
        r.right = r.left + w;
    }
    if (movesTop(hit)) {
        const long h = height - dy;
        r.top = h < limits.minHeight ? start.bottom - limits.minHeight
                                     : start.bottom - std::min(h, limits.maxHeight);
    } else if (movesBottom(hit)) {
        const long h = std::min(std::max(height + dy, limits.minHeight), limits.maxHeight);
        r.bottom = r.top + h;
    }
    return r;
}

// Blocks until the drag ends but keeps dispatching other messages, so painting and timers go on
// meanwhile. It ends on button release, Escape, lost capture, a quit message or a failed
// GetMessageW.
void RunSizingLoop(HWND window, int hit) {
    RECT start{};
    POINT anchor{};
    if (!GetWindowRect(window, &start) || !GetCursorPos(&anchor)) return;

    // The system's limits, then the window's own say (the application may change them).
    MINMAXINFO info{};
    info.ptMinTrackSize = {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
    info.ptMaxTrackSize = {GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
    info.ptMaxSize = {GetSystemMetrics(SM_CXMAXIMIZED), GetSystemMetrics(SM_CYMAXIMIZED)};
    // Goes through the window's own handler, so the library or HostWindow can change the limits
    // before they are read below. They are then fixed for the whole drag.
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    const SizeLimits limits{info.ptMinTrackSize.x, info.ptMinTrackSize.y, info.ptMaxTrackSize.x,
                            info.ptMaxTrackSize.y};

    SetCapture(window);
    // The system's loop would send this message and its counterpart at the end; sending them here
    // lets handlers still see where a resize begins and ends.
    SendMessageW(window, WM_ENTERSIZEMOVE, 0, 0);
    RECT applied = start;
    // Capture can be taken away from outside, for instance by another window calling SetCapture;
    // the drag then ends with the size reached so far.
    while (GetCapture() == window) {
        MSG message;
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            // The program is quitting: the main loop must see the message too.
            PostQuitMessage(int(message.wParam));
            break;
        }
        if (got == -1) break;
        if (message.message == WM_MOUSEMOVE && message.hwnd == window) {
            // Only the latest position counts; a slow redraw must not lag behind the cursor.
            MSG next;
            // The filter removes mouse moves alone, so a button release or key press waiting in
            // the queue is not lost.
            while (PeekMessageW(&next, window, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE))
                message = next;
            // The button may have been released without its message arriving here; the move itself
            // then reports it as up.
            if ((message.wParam & MK_LBUTTON) == 0) break;
            POINT cursor{};
            // Screen coordinates, like the anchor. The position inside the message is relative to
            // the client area, which itself moves when the left or top edge is dragged.
            GetCursorPos(&cursor);
            const RECT wanted =
                sizedRect(start, hit, cursor.x - anchor.x, cursor.y - anchor.y, limits);
            // Once a limit is reached, further movement gives the same rectangle, and the window
            // is spared a needless resize and repaint.
            if (!sameRect(wanted, applied)) {
                place(window, wanted);
                applied = wanted;
            }
            continue;
        }
        if (message.message == WM_LBUTTONUP || message.message == WM_NCLBUTTONUP) break;
        if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) {
            // Escape undoes the whole drag, since the start rectangle was never changed.
            place(window, start);
            break;
        }
        if (message.message == WM_LBUTTONDOWN || message.message == WM_RBUTTONDOWN) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (GetCapture() == window) ReleaseCapture();
    SendMessageW(window, WM_EXITSIZEMOVE, 0, 0);
}

// --- Title bar ------------------------------------------------------------------------------

void setDwmAttributeSetter(DwmAttributeSetter setter) {
    // Null restores the system function, so dwmSetter can always be called without a check.
    dwmSetter = setter ? setter : systemDwmSetter;
}

void ApplyTitleBarTheme(HWND window) {
    DWORD light = 0;
    DWORD size = sizeof(light);
    // If the value cannot be read, the title bar is left unchanged rather than set to a guess.
    if (RegGetValueW(HKEY_CURRENT_USER, kThemeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr,
                     &light, &size) != ERROR_SUCCESS)
        return;
    const BOOL dark = light == 0 ? TRUE : FALSE;
    (void)dwmSetter(window, kDarkModeAttribute, &dark, sizeof(dark));
}

// --- The window ---------------------------------------------------------------------------

Win32Window::Win32Window() {
    ++liveWindows;
}

Win32Window::~Win32Window() {
    // The window has to be gone before the class is unregistered, because Windows refuses to
    // remove a class that still has windows.
    Destroy();
    if (--liveWindows == 0 && classRegistered) {
        UnregisterClassW(kWindowClass, GetModuleHandleW(nullptr));
        classRegistered = false;
    }
}

bool Win32Window::Create(const std::wstring& title, POINT origin, SIZE size) {
    Destroy();
    if (!classRegistered) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = WndProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(101));
        windowClass.lpszClassName = kWindowClass;
        // A class that already exists under this name counts as success.
        if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return false;
        classRegistered = true;
    }
    // Origin and size are given in units of 96 DPI. On a monitor at 144 DPI the scale is 1.5, so a
    // size of 1180 by 780 becomes 1770 by 1170 pixels.
    scale_ = double(dpiOfMonitorAt(origin)) / 96.0;
    // The last argument carries this object to WndProc, which sets window_ during WM_NCCREATE.
    // Handlers therefore already run on the object before this call returns.
    HWND window = CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW,
                                  int(origin.x * scale_), int(origin.y * scale_),
                                  int(size.cx * scale_), int(size.cy * scale_), nullptr, nullptr,
                                  GetModuleHandleW(nullptr), this);
    if (window == nullptr) return false;
    ApplyTitleBarTheme(window);
    if (OnCreated()) return true;
    Destroy();
    return false;
}

// Can be called repeatedly, also without a window. The hook runs first, while the window still
// exists; DestroyWindow then sends WM_DESTROY, which runs the hook a second time, so overrides
// must tolerate both calls.
void Win32Window::Destroy() {
    OnDestroying();
    if (HWND window = window_) {
        DestroyWindow(window);
        window_ = nullptr;
    }
    content_ = nullptr;
}

void Win32Window::AttachContent(HWND content) {
    content_ = content;
    if (content == nullptr || window_ == nullptr) return;
    // A child, not an owned top-level window: it moves, hides and closes with this one.
    const LONG_PTR style = GetWindowLongPtrW(content, GWL_STYLE);
    // The style has to change before SetParent, which does not turn a popup into a child by
    // itself. Removing the overlapped bits also takes away the content's caption and frame.
    SetWindowLongPtrW(content, GWL_STYLE, (style & ~LONG_PTR(WS_POPUP | WS_OVERLAPPEDWINDOW)) | WS_CHILD);
    SetParent(content, window_);
    const RECT client = ClientArea();
    MoveWindow(content, client.left, client.top, client.right - client.left,
               client.bottom - client.top, TRUE);
    ShowWindow(content, SW_SHOW);
    SetFocus(content);
}

RECT Win32Window::ClientArea() const {
    RECT client{};
    if (window_) GetClientRect(window_, &client);
    return client;
}

void Win32Window::SetQuitWhenClosed(bool quitWhenClosed) {
    quitWhenClosed_ = quitWhenClosed;
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_DESTROY:
        // Cleared here as well because the window can be destroyed without Destroy, as when the
        // user closes it; a later Destroy then does not touch a dead handle.
        window_ = nullptr;
        OnDestroying();
        if (quitWhenClosed_) PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        if (content_) {
            const RECT client = ClientArea();
            MoveWindow(content_, client.left, client.top, client.right - client.left,
                       client.bottom - client.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (content_) SetFocus(content_);
        return 0;
    case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        // Windows suggests a rectangle suited to the new DPI. Applying it leads to WM_SIZE when
        // the size changes, which in turn fits the content.
        place(window, *suggested);
        return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplyTitleBarTheme(window);
        return 0;
    case WM_SETTINGCHANGE:
        // Switching between light and dark apps announces itself this way, not through the
        // colorisation message.
        if (lparam && std::wstring_view(reinterpret_cast<const wchar_t*>(lparam)) ==
                          L"ImmersiveColorSet")
            ApplyTitleBarTheme(window);
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

bool Win32Window::OnCreated() {
    return true;
}

void Win32Window::OnDestroying() {}

LRESULT CALLBACK Win32Window::WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        using Scaling = BOOL(WINAPI*)(HWND);
        // This function takes effect only when called during WM_NCCREATE, so it is looked up and
        // used here.
        static const Scaling enableScaling =
            systemFunction<Scaling>(L"user32.dll", "EnableNonClientDpiScaling");
        if (enableScaling) enableScaling(window);
        self->window_ = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages after this one find no object and get the default handling. This last one still
    // reaches it, since self was read beforehand.
    if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    // Some messages, such as the first WM_GETMINMAXINFO, arrive before WM_NCCREATE, when no object
    // is stored yet.
    if (self) return self->HandleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

// --- The host window ------------------------------------------------------------------------

HostWindow::HostWindow(std::wstring library, std::vector<std::string> arguments)
    : library_(std::move(library)), arguments_(std::move(arguments)) {
    // These pointers refer to the strings in arguments_, which must not be changed while the
    // library may read argv.
    for (const std::string& argument : arguments_)
        argv_.push_back(argument.c_str());
}

HostWindow::~HostWindow() {
    // Must happen here and not be left to the base destructor: by then virtual calls no longer
    // reach HostWindow::OnDestroying, and the library would not be stopped.
    Destroy();
    // The library stays loaded: its threads may still be winding down, and the process
    // ends right after.
}

void HostWindow::attach(void* context, void* child) {
    // The C structure can hold only a plain function pointer, so the object travels as
    // hostContext.
    static_cast<HostWindow*>(context)->AttachContent(static_cast<HWND>(child));
}

// Each false return makes Create destroy the window and fail, and the program then exits with code
// 1.
bool HostWindow::OnCreated() {
    if (!Win32Window::OnCreated()) return false;
    module_ = LoadLibraryW(library_.c_str());
    if (module_ == nullptr) return false;
    const auto start = reinterpret_cast<PelloriaAppStartFunction>(
        reinterpret_cast<void*>(GetProcAddress(module_, PELLORIA_APP_ENTRY)));
    if (start == nullptr) return false;
    host_ = PelloriaHost{};
    host_.size = sizeof(PelloriaHost);
    host_.window = handle();
    host_.argc = int(argv_.size());
    host_.argv = argv_.data();
    host_.hostContext = this;
    host_.attachContent = attach;
    if (start(&host_) != 0) {
        host_.shutdown = nullptr; // it did not start: nothing to stop
        return false;
    }
    // Without a view there is nothing to show.
    if (content() == nullptr) return false;
    RedrawWindow(content(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    return true;
}

void HostWindow::OnDestroying() {
    // Both Destroy and the window's destroy message come here: the library stops once.
    host_.handleMessage = nullptr;
    if (auto shutdown = host_.shutdown) {
        // Cleared before the call, so a nested destroy message during shutdown cannot stop the
        // library again.
        host_.shutdown = nullptr;
        shutdown(host_.appContext);
    }
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The hit codes for the four edges and four corners are consecutive, so one range check covers
    // them. The library is not offered this message, and a maximised window skips the sizing loop.
    if (message == WM_NCLBUTTONDOWN && wparam >= HTLEFT && wparam <= HTBOTTOMRIGHT &&
        !IsZoomed(window)) {
        RunSizingLoop(window, int(wparam));
        return 0;
    }
    if (host_.handleMessage) {
        intptr_t result = 0;
        if (host_.handleMessage(host_.appContext, window, message, wparam, lparam, &result))
            return LRESULT(result);
    }
    if (message == WM_GETMINMAXINFO) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        // Taking the larger value keeps a system minimum that already exceeds the program's own.
        // This is reached only if the library did not answer the message itself.
        info->ptMinTrackSize.x = std::max<LONG>(info->ptMinTrackSize.x, LONG(kMinimumSize.cx * scale()));
        info->ptMinTrackSize.y = std::max<LONG>(info->ptMinTrackSize.y, LONG(kMinimumSize.cy * scale()));
        return 0;
    }
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

// --- The program ----------------------------------------------------------------------------

void OpenDebugConsole() {
    if (!AllocConsole()) return;
    if (!std::freopen("CONOUT$", "w", stdout)) _dup2(_fileno(stdout), 1);
    if (!std::freopen("CONOUT$", "w", stderr)) _dup2(_fileno(stderr), 2);
    std::ios::sync_with_stdio(true);
    // Output attempted before the console existed may have left the streams in a failed state, in
    // which they would drop all further text.
    std::cout.clear();
    std::cerr.clear();
}

int runFirstInstance() {
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) OpenDebugConsole();
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    wchar_t self[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    std::wstring folder(self, length);
    // Keeps the trailing backslash: "C:\Apps\Pelloria.exe" gives "C:\Apps\", to which the
    // library's file name is appended directly.
    folder = folder.substr(0, folder.find_last_of(L'\\') + 1);

    auto window = std::make_unique<HostWindow>(folder + L"app.dll", CollectArguments());
    if (!window->Create(kWindowTitle, POINT{10, 10}, SIZE{1180, 780})) {
        window.reset();
        if (SUCCEEDED(com)) CoUninitialize();
        return 1;
    }
    window->SetQuitWhenClosed(true);
    MSG message;
    // Both a quit message (0) and an error (-1) end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // Balanced only when initialisation succeeded; a failed CoInitializeEx must not be matched by
    // this call.
    if (SUCCEEDED(com)) CoUninitialize();
    window.reset();
    return 0;
}

} // namespace pelloria::win32
