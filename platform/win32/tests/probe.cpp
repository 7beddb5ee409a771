// A second process for the tests of the Windows layer: it claims the instance mutex, raises
// a window, or records the arguments it was started with (it is also the "installer" that
// the signature tests sign and start).

#include "pelloria_win32.h"

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
// clang-format on

#include <string>

namespace w = pelloria::win32;

namespace {

// The arguments, each ended by a NUL, written through a temporary file so that the test
// never reads half of them.
int record(const std::wstring& target) {
    std::string bytes;
    for (const std::string& argument : w::CollectArguments())
        bytes += argument + '\0';
    const std::wstring temporary = target + L".tmp";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 100;
    const std::wstring mode = argv[1];
    if (mode == L"mutex") return w::claimSingleInstance(argv[2]) == w::Instance::Second ? 2 : 1;
    if (mode == L"front") return argc > 3 && w::bringToFront(argv[2], argv[3]) ? 0 : 5;
    if (mode == L"record") return record(argv[2]);
    if (mode == L"sleep") {
        Sleep(DWORD(_wtoi(argv[2])));
        return 7;
    }
    if (mode == L"exit") return _wtoi(argv[2]);
    if (mode == L"start") return w::handOffIfRunning(argv[2]).value_or(1);
    return 100;
}
