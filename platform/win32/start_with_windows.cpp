#include "pelloria_win32.h"

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
// clang-format on

// Start with Windows through the Run key, written and read by the system's own "reg" as
// the settings panel expects, and giving memory back while the window is hidden.

namespace pelloria::win32 {

std::wstring runKeyData(std::wstring_view program) {
    return L"\"" + std::wstring(program) + L"\" --hidden";
}

std::wstring quotedArgument(std::wstring_view argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
        return std::wstring(argument);
    // Backslashes are literal except before a quote, where each one needs its twin.
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

int runAndWait(std::wstring_view program, const std::vector<std::wstring>& arguments,
               unsigned timeoutMs) {
    std::wstring commandLine = quotedArgument(program);
    for (const std::wstring& argument : arguments)
        commandLine += L" " + quotedArgument(argument);
    const std::wstring path(program);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process))
        return -1;
    CloseHandle(process.hThread);
    int result = -1;
    if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        DWORD code = 0;
        if (GetExitCodeProcess(process.hProcess, &code)) result = int(code);
    } else {
        // A command that hangs is ended, not left behind.
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 1000);
    }
    CloseHandle(process.hProcess);
    return result;
}

int runReg(const std::vector<std::wstring>& arguments, unsigned timeoutMs) {
    wchar_t system[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return -1;
    return runAndWait(std::wstring(system, length) + L"\\reg.exe", arguments, timeoutMs);
}

bool startsWithWindows() {
    return runReg({L"query", kRunKey, L"/v", kRunValue}) == 0;
}

void setStartWithWindows(bool on, std::wstring_view program) {
    if (on)
        (void)runReg({L"add", kRunKey, L"/v", kRunValue, L"/t", L"REG_SZ", L"/d",
                      runKeyData(program), L"/f"});
    else
        (void)runReg({L"delete", kRunKey, L"/v", kRunValue, L"/f"});
}

bool trimWorkingSet() {
    using Function = BOOL(WINAPI*)(HANDLE, SIZE_T, SIZE_T);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return false;
    const auto trim = reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetProcessWorkingSetSize")));
    return trim != nullptr && trim(GetCurrentProcess(), SIZE_T(-1), SIZE_T(-1)) != 0;
}

} // namespace pelloria::win32
