#pragma once

// The host program's main window: a plain Win32 top-level window whose only child is the
// application's view. It lives apart from pelloria_win32.h because it speaks in window
// handles and messages; the application library never includes it.

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
// clang-format on

#include "app_entry.h"

#include <string>
#include <vector>

namespace pelloria::win32 {

// --- The sizing rectangle -------------------------------------------------------------------

struct SizeLimits {
    long minWidth = 0;
    long minHeight = 0;
    long maxWidth = 0;
    long maxHeight = 0;
};

// The window rectangle while a border is dragged: `start` moved by the cursor's distance
// (dx, dy) from where the drag began, on the edges that the hit-test code `hit`
// (HTLEFT .. HTBOTTOMRIGHT) names, within the limits. The opposite edge never moves.
[[nodiscard]] RECT sizedRect(const RECT& start, int hit, long dx, long dy,
                             const SizeLimits& limits);

// The resize loop for a drag on the border `hit` of `window`, run in place of the system's
// own: it follows the cursor while the window holds the mouse capture, keeps dispatching
// every other message so that the content keeps drawing, and puts the window back where it
// was when Escape is pressed.
void RunSizingLoop(HWND window, int hit);

// --- Title bar ------------------------------------------------------------------------------

// Sets a DWM window attribute; DwmSetWindowAttribute unless a test puts its own in place.
using DwmAttributeSetter = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
void setDwmAttributeSetter(DwmAttributeSetter setter);

// The attribute that asks DWM for the dark ("immersive dark mode") frame.
inline constexpr DWORD kDarkModeAttribute = 20;

// Dark title bar exactly when the user's "AppsUseLightTheme" is 0; unchanged when the value
// cannot be read.
void ApplyTitleBarTheme(HWND window);

// --- The window ---------------------------------------------------------------------------

// Owns one native top-level window: registers the shared window class, creates the window
// hidden and scaled for the monitor it opens on, keeps the title bar in the user's light or
// dark look, and keeps its one child (the content) filling the client area.
class Win32Window {
public:
    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window (hidden) at `origin` with `size`, both in logical units scaled by
    // the DPI of the monitor nearest to the origin. False when the window or its content
    // could not be created.
    [[nodiscard]] bool Create(const std::wstring& title, POINT origin, SIZE size);
    void Destroy();
    // Makes `content` the window's only child, filling the client area, with the focus.
    void AttachContent(HWND content);
    [[nodiscard]] RECT ClientArea() const;
    // Post the quit message when the window is destroyed.
    void SetQuitWhenClosed(bool quitWhenClosed);

    [[nodiscard]] HWND handle() const { return window_; }
    [[nodiscard]] HWND content() const { return content_; }
    // The scale the window was created with (DPI / 96).
    [[nodiscard]] double scale() const { return scale_; }

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    // Called once the native window exists; false makes Create fail.
    virtual bool OnCreated();
    // Called when the window is being destroyed.
    virtual void OnDestroying();

private:
    static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    HWND window_ = nullptr;
    HWND content_ = nullptr;
    bool quitWhenClosed_ = false;
    double scale_ = 1.0;
};

// The main window of the program: loads the application library, hands it the window and
// the arguments, and lets it see the window's messages first. Drags on its borders run
// RunSizingLoop. The application decides when the window is shown.
class HostWindow : public Win32Window {
public:
    // `library`: the application library's full path; `arguments`: UTF-8, without the
    // program path.
    HostWindow(std::wstring library, std::vector<std::string> arguments);
    ~HostWindow() override;

    // The smallest size a drag may give the window, in logical units.
    static constexpr SIZE kMinimumSize{640, 480};

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool OnCreated() override;
    void OnDestroying() override;

private:
    static void attach(void* context, void* child);

    std::wstring library_;
    std::vector<std::string> arguments_;
    std::vector<const char*> argv_;
    HMODULE module_ = nullptr;
    PelloriaHost host_{};
};

// The console for diagnostics: a new console window with the standard streams on it.
void OpenDebugConsole();

// The whole first-instance run of the program (after the single-instance check): console,
// COM, the main window with the application library beside the program, the message loop.
// The exit code: 0 after a normal run, 1 when the window could not be created.
[[nodiscard]] int runFirstInstance();

} // namespace pelloria::win32
