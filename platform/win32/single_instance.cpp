#include "pelloria_win32.h"

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <algorithm>

// Who runs first in a user session, and how a later start passes its link on to it.

namespace pelloria::win32 {

Instance claimSingleInstance(const wchar_t* mutexName) {
    // Owned and never closed: the name stays taken exactly as long as this process runs.
    SetLastError(ERROR_SUCCESS);
    HANDLE mutex = CreateMutexW(nullptr, TRUE, mutexName);
    const DWORD error = GetLastError();
    if (mutex != nullptr && error == ERROR_ALREADY_EXISTS) return Instance::Second;
    return Instance::First;
}

std::optional<std::wstring> linkFromCommandLine(std::wstring_view commandLine) {
    if (commandLine.size() < 10) return std::nullopt;
    const std::size_t start = commandLine.find(L"pelloria:");
    if (start == std::wstring_view::npos) return std::nullopt;
    std::wstring_view link = commandLine.substr(start);
    const std::size_t end = link.find_first_of(L"\" \t");
    if (end != std::wstring_view::npos) link = link.substr(0, end);
    return std::wstring(link);
}

bool writeHandoffFile(std::wstring_view appData, std::wstring_view link) {
    const std::string bytes = ToUtf8(std::wstring(link).c_str());
    // A link the converter refuses would only replace a pending good one with nothing.
    if (bytes.empty()) return false;
    std::wstring folder(appData);
    folder += L"\\Pelloria";
    CreateDirectoryW(folder.c_str(), nullptr);
    folder += L"\\Pelloria";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring temporary = folder + L"\\open-link.tmp";
    const std::wstring final = folder + L"\\open-link.txt";

    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool complete = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                          written == bytes.size();
    CloseHandle(file);
    // The reader sees either no file or a whole one: a short write is never renamed.
    if (!complete) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    return MoveFileExW(temporary.c_str(), final.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

namespace {

std::wstring programOf(DWORD processId) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) return {};
    wchar_t path[32768];
    DWORD size = DWORD(std::size(path));
    const bool ok = QueryFullProcessImageNameW(process, 0, path, &size);
    CloseHandle(process);
    return ok ? std::wstring(path, size) : std::wstring();
}

struct WindowSearch {
    const wchar_t* title;
    std::wstring program;
    HWND found = nullptr;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<WindowSearch*>(context);
    wchar_t text[256];
    const int length = GetWindowTextW(window, text, int(std::size(text)));
    if (std::wstring_view(text, std::size_t(std::max(length, 0))) != search->title) return TRUE;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == GetCurrentProcessId()) return TRUE;
    const std::wstring program = programOf(processId);
    if (program.empty() ||
        CompareStringOrdinal(program.c_str(), int(program.size()), search->program.c_str(),
                             int(search->program.size()), TRUE) != CSTR_EQUAL)
        return TRUE;
    search->found = window;
    return FALSE;
}

HWND findMainWindow(const wchar_t* windowClass, const wchar_t* title) {
    if (HWND window = FindWindowW(windowClass, title)) return window;
    WindowSearch search{title, programOf(GetCurrentProcessId())};
    if (search.program.empty()) return nullptr;
    EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace

bool bringToFront(const wchar_t* windowClass, const wchar_t* title) {
    HWND window = findMainWindow(windowClass, title);
    if (window == nullptr) return false;
    ShowWindow(window, SW_SHOW);
    ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
    return true;
}

int handOffToRunningInstance(std::wstring_view commandLine) {
    if (const std::optional<std::wstring> link = linkFromCommandLine(commandLine)) {
        wchar_t appData[MAX_PATH + 1];
        const DWORD length = GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH + 1);
        if (length > 0 && length <= MAX_PATH)
            (void)writeHandoffFile(std::wstring_view(appData, length), *link);
    }
    bringToFront();
    return 0;
}

std::wstring_view withoutProgram(std::wstring_view commandLine) {
    std::size_t i = 0;
    if (!commandLine.empty() && commandLine[0] == L'"') {
        // A quoted program path ends at the next quote; it holds no escapes.
        i = commandLine.find(L'"', 1);
        i = i == std::wstring_view::npos ? commandLine.size() : i + 1;
    }
    while (i < commandLine.size() && commandLine[i] != L' ' && commandLine[i] != L'\t')
        ++i;
    while (i < commandLine.size() && (commandLine[i] == L' ' || commandLine[i] == L'\t'))
        ++i;
    return commandLine.substr(i);
}

std::optional<int> handOffIfRunning(const wchar_t* mutexName) {
    if (claimSingleInstance(mutexName) == Instance::First) return std::nullopt;
    return handOffToRunningInstance(withoutProgram(GetCommandLineW()));
}

std::string ToUtf8(const wchar_t* text) {
    if (text == nullptr) return {};
    const int length = int(wcsnlen(text, 32767));
    if (length == 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0,
                                         nullptr, nullptr);
    if (size <= 0) return {};
    std::string result(std::size_t(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, result.data(), size,
                            nullptr, nullptr) != size)
        return {};
    return result;
}

std::vector<std::string> argumentsOf(const wchar_t* commandLine) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(commandLine, &count);
    if (arguments == nullptr) return {};
    std::vector<std::string> result;
    for (int i = 1; i < count; ++i)
        result.push_back(ToUtf8(arguments[i]));
    LocalFree(arguments);
    return result;
}

std::vector<std::string> CollectArguments() {
    return argumentsOf(GetCommandLineW());
}

} // namespace pelloria::win32
