// Pelloria.exe: the program the user starts. One instance per user session; a later start
// hands its link to the running one and raises its window; the first runs the main window
// with the application library inside it.

#include "host_window.h"
#include "pelloria_win32.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    if (const std::optional<int> code = pelloria::win32::handOffIfRunning()) return *code;
    return pelloria::win32::runFirstInstance();
}
