// Tests of the Windows layer, run under Wine (or Windows) one group at a time:
//   pelloria-win32-tests GROUP [ARGS...]
// Each group prints its failed checks and exits non-zero when there was one.

#include "host_window.h"
#include "pelloria_win32.h"

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wincrypt.h>
// clang-format on

#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>

namespace w = pelloria::win32;
using installer_trust::Result;

namespace {

int failures = 0;
// The folder of the installers signed for the test (the trust group's argument).
std::wstring signedInstallers = L".";

void check(bool ok, const char* what, int line, const std::string& detail = {}) {
    if (ok) return;
    ++failures;
    std::printf("FAIL line %d: %s%s%s\n", line, what, detail.empty() ? "" : " -- ", detail.c_str());
}
#define CHECK(cond) check((cond), #cond, __LINE__)
#define CHECK_EQ(a, b) check((a) == (b), #a " == " #b, __LINE__, "got \"" + show(a) + "\"")

std::string show(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '\\')
            out += char(c);
        else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}
std::string show(const std::wstring& s) {
    return show(w::ToUtf8(s.c_str()));
}
std::string show(const std::optional<std::wstring>& s) {
    return s ? show(*s) : "(none)";
}
std::string show(const std::optional<std::string>& s) {
    return s ? show(*s) : "(none)";
}
std::string show(const std::vector<std::string>& list) {
    std::string out = "[";
    for (const std::string& s : list)
        out += (out.size() > 1 ? ", " : "") + show(s);
    return out + "]";
}
std::string show(Result r) {
    return std::to_string(int(r));
}
std::string show(bool b) {
    return b ? "true" : "false";
}
std::string show(int i) {
    return std::to_string(i);
}

// A folder of its own under the prefix's temporary folder: tests share one prefix.
std::wstring freshFolder(const wchar_t* name) {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    std::wstring folder =
        std::wstring(temp) + L"pelloria-" + name + L"-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

std::optional<std::string> readFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring probePath() {
    wchar_t self[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    std::wstring path(self, length);
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"pelloria-win32-probe.exe";
}

// Runs a program with an exact command line and returns its exit code, answering this
// thread's window messages meanwhile (the other process may be raising our window).
int run(const std::wstring& program, std::wstring commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process))
        return -1;
    CloseHandle(process.hThread);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 1000, QS_ALLINPUT) !=
           WAIT_OBJECT_0) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        if (std::chrono::steady_clock::now() > deadline) {
            TerminateProcess(process.hProcess, 99);
            break;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return int(code);
}

std::vector<std::string> splitNul(const std::string& bytes) {
    std::vector<std::string> list;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\0') {
            list.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    return list;
}

// Waits for a file that another process writes through a rename, woken by the folder's
// change notifications.
std::optional<std::string> awaitFile(const std::wstring& path) {
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
    HANDLE change =
        FindFirstChangeNotificationW(folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    if (change == INVALID_HANDLE_VALUE) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::optional<std::string> bytes = readFile(path);
    while (!bytes && std::chrono::steady_clock::now() < deadline) {
        WaitForSingleObject(change, 5000);
        FindNextChangeNotification(change);
        bytes = readFile(path);
    }
    FindCloseChangeNotification(change);
    return bytes;
}

// --- groups ---------------------------------------------------------------------------------

void utf8() {
    struct Case {
        const wchar_t* text;
        std::string utf8;
    };
    const Case cases[] = {
        {nullptr, ""},
        {L"", ""},
        {L"pelloria://open?url=x", "pelloria://open?url=x"},
        {L"caf\u00e9", "caf\xc3\xa9"},
        {L"\u20ac 5", "\xe2\x82\xac 5"},
        {L"\U0001F600", "\xf0\x9f\x98\x80"}, // a surrogate pair
        {L"a\xD800z", ""},                   // lone high surrogate
        {L"a\xDC00z", ""},                   // lone low surrogate
        {L"\xDE00\xD83D", ""},               // a pair in the wrong order
        {L"ok \xD83D", ""},                  // high surrogate at the end
    };
    for (const Case& c : cases)
        CHECK_EQ(w::ToUtf8(c.text), c.utf8);

    // At most 32767 characters are read.
    const std::wstring longText(40000, L'a');
    CHECK_EQ(w::ToUtf8(longText.c_str()), std::string(32767, 'a'));
}

void arguments() {
    struct Case {
        const wchar_t* commandLine;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {L"Pelloria.exe", {}},
        {L"Pelloria.exe --hidden", {"--hidden"}},
        {L"\"C:\\Program Files\\Pelloria\\Pelloria.exe\" \"pelloria://open?url=a b\"",
         {"pelloria://open?url=a b"}},
        {L"p.exe a\tb  c", {"a", "b", "c"}},
        {L"p.exe \"\"", {""}},
        {L"p.exe a\\\"b", {"a\"b"}},
        {L"p.exe \"a\\\\\" b", {"a\\", "b"}},
        {L"p.exe C:\\dir\\ x", {"C:\\dir\\", "x"}},
        {L"p.exe \u65e5\u672c caf\u00e9", {"\xe6\x97\xa5\xe6\x9c\xac", "caf\xc3\xa9"}},
        {L"p.exe \U0001F600", {"\xf0\x9f\x98\x80"}},
        // An argument that is not valid UTF-16 becomes empty; the others are kept in order.
        {L"p.exe a \xD800 b", {"a", "", "b"}},
    };
    for (const Case& c : cases)
        CHECK_EQ(w::argumentsOf(c.commandLine), c.arguments);

    // The process's own command line, as another process started it.
    const std::wstring out = freshFolder(L"args") + L"\\args.bin";
    const std::wstring commandLine = L"\"" + probePath() + L"\" record \"" + out +
                                     L"\" \"a b\" --share \u00e9t\u00e9.txt \xDC01";
    CHECK_EQ(run(probePath(), commandLine), 0);
    const std::optional<std::string> recorded = readFile(out);
    CHECK(recorded.has_value());
    if (recorded) {
        const std::vector<std::string> expected = {"record",  w::ToUtf8(out.c_str()),  "a b",
                                                   "--share", "\xc3\xa9t\xc3\xa9.txt", ""};
        CHECK_EQ(splitNul(*recorded), expected);
    }
}

void linkCutting() {
    struct Case {
        const wchar_t* commandLine;
        std::optional<std::wstring> link;
    };
    const Case cases[] = {
        // The shell's "\"exe\" \"%1\"": the link ends before the closing quote.
        {L"\"C:\\Pelloria\\Pelloria.exe\" "
         L"\"pelloria://open?url=https%3A%2F%2Fpelloria.app%2Fs%2Fab\"",
         L"pelloria://open?url=https%3A%2F%2Fpelloria.app%2Fs%2Fab"},
        {L"--hidden pelloria://open?url=x --other", L"pelloria://open?url=x"},
        {L"pelloria:open\tnext", L"pelloria:open"},
        {L"pelloria:a", L"pelloria:a"}, // exactly 10 characters
        {L" pelloria:", L"pelloria:"},
        {L"pelloria:", std::nullopt}, // shorter than 10
        {L"", std::nullopt},
        {L"--hidden --verbose", std::nullopt},
        {L"\"Pelloria://open?url=x\"", std::nullopt},      // letter case counts
        {L"x pelloria:one pelloria:two", L"pelloria:one"}, // the first occurrence
        {L"https://pelloria.app/s/ab?next=pelloria:x\"y", L"pelloria:x"},
        {L"pelloria://caf\u00e9 more", L"pelloria://caf\u00e9"},
        // The registered handler's form: the options before "--" are not part of the link.
        {L"\"C:\\Program Files\\Pelloria\\Pelloria.exe\" --open-link -- \"pelloria://open?url=y\"",
         L"pelloria://open?url=y"},
        {L"--open-link -- pelloria://open?url=z", L"pelloria://open?url=z"},
    };
    for (const Case& c : cases)
        CHECK_EQ(w::linkFromCommandLine(c.commandLine), c.link);
}

void handoff() {
    const std::wstring appData = freshFolder(L"handoff");
    const std::wstring folder = appData + L"\\Pelloria\\Pelloria";
    const std::wstring file = folder + L"\\open-link.txt";
    SetEnvironmentVariableW(L"APPDATA", appData.c_str());

    struct Case {
        const wchar_t* commandLine;
        std::optional<std::string> fileAfter; // none: no file at all
    };
    const Case cases[] = {
        {L"--hidden", std::nullopt},
        {L"\"C:\\P\\Pelloria.exe\" \"pelloria://open?url=a\"", "pelloria://open?url=a"},
        // A later start replaces a link that was not taken yet.
        {L"pelloria://open?url=b", "pelloria://open?url=b"},
        // Without a link nothing is written and the pending one stays.
        {L"\"C:\\P\\Pelloria.exe\"", "pelloria://open?url=b"},
        {L"pelloria://caf\u00e9 x", "pelloria://caf\xc3\xa9"},
        // A link the converter refuses leaves the pending one as it was.
        {L"pelloria://\xD800 x", "pelloria://caf\xc3\xa9"},
    };
    for (const Case& c : cases) {
        CHECK_EQ(w::handOffToRunningInstance(c.commandLine), 0);
        CHECK_EQ(readFile(file), c.fileAfter);
        CHECK(!exists(folder + L"\\open-link.tmp"));
    }

    // Two real starts: while this process holds the mutex, another start with a link hands
    // it over and ends with 0; with nobody holding it, the start is the first and writes nothing.
    const std::wstring name = L"Local\\PelloriaHandoff-" + std::to_wstring(GetCurrentProcessId());
    CHECK(w::claimSingleInstance(name.c_str()) == w::Instance::First);
    const std::wstring probe = L"\"" + probePath() + L"\" start ";
    CHECK_EQ(run(probePath(), probe + name + L" \"pelloria://open?url=second\" --x"), 0);
    CHECK_EQ(readFile(file), std::optional<std::string>("pelloria://open?url=second"));
    DeleteFileW(file.c_str());
    CHECK_EQ(run(probePath(), probe + name + L"-free pelloria://open?url=first"), 1);
    CHECK(!exists(file));

    struct Stripped {
        const wchar_t* commandLine;
        const wchar_t* rest;
    };
    const Stripped stripped[] = {
        {L"\"C:\\Program Files\\Pelloria\\Pelloria.exe\" \"pelloria:x\"", L"\"pelloria:x\""},
        {L"Pelloria.exe  --hidden", L"--hidden"},
        {L"\"C:\\P\\Pelloria.exe\"", L""},
        {L"Pelloria.exe", L""},
        {L"\"unterminated", L""},
    };
    for (const Stripped& c : stripped)
        CHECK_EQ(std::wstring(w::withoutProgram(c.commandLine)), std::wstring(c.rest));

    // No APPDATA: the link is dropped, the start still ends normally.
    DeleteFileW(file.c_str());
    SetEnvironmentVariableW(L"APPDATA", nullptr);
    CHECK_EQ(w::handOffToRunningInstance(L"pelloria://open?url=c"), 0);
    CHECK(!exists(file));

    // A folder that cannot be created (a file is in the way): nothing is handed over.
    const std::wstring blocked = freshFolder(L"handoff-blocked");
    HANDLE in = CreateFileW((blocked + L"\\Pelloria").c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    CloseHandle(in);
    CHECK(!w::writeHandoffFile(blocked, L"pelloria://open?url=d"));
}

void mutex() {
    const std::wstring name = L"Local\\PelloriaTest-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring probe = probePath();
    const std::wstring other = name + L"-other";
    // Nobody holds it yet: another process is first, and the name dies with it.
    CHECK_EQ(run(probe, L"probe mutex " + other), 1);
    CHECK(w::claimSingleInstance(other.c_str()) == w::Instance::First);

    CHECK(w::claimSingleInstance(name.c_str()) == w::Instance::First);
    // A second process started while this one holds it.
    CHECK_EQ(run(probe, L"probe mutex " + name), 2);
    CHECK_EQ(run(probe, L"probe mutex " + name), 2);
    // A process that ended (or crashed) holding the name does not block the next start.
    const std::wstring ended = name + L"-ended";
    CHECK_EQ(run(probe, L"probe mutex " + ended), 1);
    CHECK_EQ(run(probe, L"probe mutex " + ended), 1);
}

void window() {
    const std::wstring className = L"PelloriaTestWindow-" + std::to_wstring(GetCurrentProcessId());
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className.c_str();
    CHECK(RegisterClassW(&windowClass) != 0);
    HWND window = CreateWindowExW(0, className.c_str(), L"Pelloria", WS_OVERLAPPEDWINDOW, 10, 10,
                                  400, 300, nullptr, nullptr, windowClass.hInstance, nullptr);
    CHECK(window != nullptr);
    if (window == nullptr) return;

    // Another title in the same class is not the main window.
    CHECK(!w::bringToFront(className.c_str(), L"Not Pelloria"));
    CHECK(!w::bringToFront(L"PelloriaNoSuchClass", L"Pelloria"));

    // Hidden in the tray, then minimised: a second start brings it back both times.
    struct Case {
        int state;
        const char* name;
    };
    for (const Case c : {Case{SW_HIDE, "hidden"}, Case{SW_SHOWMINIMIZED, "minimised"}}) {
        ShowWindow(window, c.state);
        CHECK_EQ(run(probePath(), L"probe front " + className + L" Pelloria"), 0);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        check(IsWindowVisible(window) && !IsIconic(window), c.name, __LINE__);
    }

    // A window whose class the toolkit chose is found by its title when it belongs to a
    // process of the same program; another program's window of that title is not.
    const std::wstring title = L"Pelloria-" + std::to_wstring(GetCurrentProcessId());
    SetWindowTextW(window, title.c_str());
    ShowWindow(window, SW_SHOWMINIMIZED);
    wchar_t self[MAX_PATH + 1];
    const std::wstring program(self, GetModuleFileNameW(nullptr, self, MAX_PATH + 1));
    CHECK_EQ(run(probePath(), L"probe front PelloriaNoSuchClass " + title), 5);
    CHECK_EQ(run(program, L"tests raise " + title), 0);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
    CHECK(IsWindowVisible(window) && !IsIconic(window));

    DestroyWindow(window);
    CHECK_EQ(run(probePath(), L"probe front " + className + L" Pelloria"), 5);
    CHECK_EQ(run(program, L"tests raise " + title), 5);
}

void protocol() {
    const std::wstring exe = L"C:\\Program Files\\Pelloria\\Pelloria.exe";
    for (const std::wstring scheme :
         {std::wstring(L"pelloria"), L"pelloria-test-" + std::to_wstring(GetCurrentProcessId())}) {
        CHECK(w::registerUrlProtocol(exe, scheme));
        CHECK_EQ(w::registeredUrlCommand(scheme),
                 std::optional<std::wstring>(L"\"" + exe + L"\" --open-link -- \"%1\""));
        // The shell treats the key as a URL scheme only with this value present.
        const std::wstring key = L"Software\\Classes\\" + scheme;
        CHECK(RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"URL Protocol", RRF_RT_REG_SZ, nullptr,
                           nullptr, nullptr) == ERROR_SUCCESS);
        RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
        CHECK_EQ(w::registeredUrlCommand(scheme), std::optional<std::wstring>());
    }
}

// Reads a shortcut back through the shell's own interface.
std::optional<std::pair<std::wstring, std::wstring>> readShortcut(const std::wstring& path) {
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return std::nullopt;
    std::optional<std::pair<std::wstring, std::wstring>> result;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        wchar_t target[MAX_PATH] = {};
        wchar_t arguments[1024] = {};
        if (SUCCEEDED(file->Load(path.c_str(), STGM_READ)) &&
            SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) &&
            SUCCEEDED(link->GetArguments(arguments, 1024)))
            result = std::pair{std::wstring(target), std::wstring(arguments)};
        file->Release();
    }
    link->Release();
    return result;
}

void sendto() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring exe = probePath();
    const std::wstring folder = freshFolder(L"sendto");
    CHECK(w::createSendToShortcut(exe, folder));
    const auto shortcut = readShortcut(folder + L"\\Pelloria.lnk");
    CHECK(shortcut.has_value());
    if (shortcut) {
        CHECK_EQ(shortcut->first, exe);
        CHECK_EQ(shortcut->second, std::wstring(L"--share"));
    }

    // The user's own "Send to" folder.
    CHECK(w::createSendToShortcut(exe));
    wchar_t* sendTo = nullptr;
    CHECK(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_SendTo, 0, nullptr, &sendTo)));
    if (sendTo) {
        const std::wstring path = std::wstring(sendTo) + L"\\Pelloria.lnk";
        CHECK(readShortcut(path).has_value());
        DeleteFileW(path.c_str());
        CoTaskMemFree(sendTo);
    }

    // A folder that does not exist: a clear failure, nothing written elsewhere.
    CHECK(!w::createSendToShortcut(exe, folder + L"\\missing"));
    CoUninitialize();
}

void motw() {
    struct Case {
        const char* url;
        std::optional<const char*> address; // what ReferrerUrl and HostUrl name
    };
    const Case cases[] = {
        {"https://dl.pelloria.app/d/abc/report.pdf", "https://dl.pelloria.app/d/abc/report.pdf"},
        {"http://127.0.0.1:8443/d/1", "http://127.0.0.1:8443/d/1"},
        {"HTTPS://Pelloria.app/x", "HTTPS://Pelloria.app/x"},
        // The signature of a download address and credentials stay out of the file.
        {"https://dl.pelloria.app/d/7?exp=1700000000&sig=ab12", "https://dl.pelloria.app/d/7"},
        {"https://user:secret@pelloria.app/a#frag", "https://pelloria.app/a"},
        {"https://pelloria.app", "https://pelloria.app"},
        {"https://pelloria.app/a\r\nZoneId=0", std::nullopt},
        {"https://pelloria.app/a\tb", std::nullopt},
        {"file:///C:/x.exe", std::nullopt},
        {"ftp://pelloria.app/x", std::nullopt},
        {"https://", std::nullopt},
        {"https:///path", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<std::string> expected;
        if (c.address)
            expected = std::string("[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=") + *c.address +
                       "\r\nHostUrl=" + *c.address + "\r\n";
        check(w::zoneIdentifierFor(c.url) == expected, "Zone.Identifier", __LINE__, c.url);
    }

    // A saved download: the stream is beside the file, whose bytes stay as they were.
    const std::wstring file = freshFolder(L"motw") + L"\\setup.exe";
    HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(out, "MZ-bytes", 8, &written, nullptr);
    CloseHandle(out);
    CHECK(w::markOfTheWeb(file, "https://dl.pelloria.app/d/9/setup.exe?sig=s"));
    CHECK_EQ(readFile(file + L":Zone.Identifier"),
             std::optional<std::string>("[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl="
                                        "https://dl.pelloria.app/d/9/setup.exe\r\nHostUrl="
                                        "https://dl.pelloria.app/d/9/setup.exe\r\n"));
    CHECK_EQ(readFile(file), std::optional<std::string>("MZ-bytes"));
    CHECK(!w::markOfTheWeb(file, "javascript:alert(1)"));
}

// The decision behind the system call: which raw results may lead to a start.
void decision() {
    struct Case {
        long status;
        Result result;
    };
    const Case cases[] = {
        {ERROR_SUCCESS, Result::Trusted},
        {long(TRUST_E_NOSIGNATURE), Result::NotSigned},
        {long(TRUST_E_BAD_DIGEST), Result::BadDigest},
        {long(CRYPT_E_HASH_VALUE), Result::BadDigest},
        {long(CERT_E_UNTRUSTEDROOT), Result::UntrustedRoot},
        {long(CERT_E_CHAINING), Result::UntrustedRoot},
        {long(CERT_E_UNTRUSTEDTESTROOT), Result::UntrustedRoot},
        {long(CERT_E_EXPIRED), Result::Expired},
        {long(CERT_E_REVOKED), Result::Revoked},
        {long(TRUST_E_EXPLICIT_DISTRUST), Result::Distrusted},
        {long(TRUST_E_SUBJECT_NOT_TRUSTED), Result::Distrusted},
        {long(TRUST_E_SUBJECT_FORM_UNKNOWN), Result::Failed},
        {long(CERT_E_REVOCATION_FAILURE), Result::Failed},
        {long(E_FAIL), Result::Failed},
    };
    const std::string thumbprint(64, 'A');
    const installer_trust::Pin pin = installer_trust::pinFrom(thumbprint, "", "");
    for (const Case& c : cases) {
        const Result result = w::trustResultOf(c.status);
        CHECK_EQ(result, c.result);
        // Only a trusted result may start, and never with an empty pin.
        const installer_trust::Report report{result, "Pelloria", thumbprint, "CN=Pelloria", "CN=Root", 114};
        CHECK_EQ(installer_trust::mayStart(report, pin, 113), result == Result::Trusted);
        CHECK(!installer_trust::mayStart(report, installer_trust::Pin{}, 113));
    }
}

// What another program could do to the installer while it was being checked.
struct HeldFile {
    bool writeRefused = false;
    bool deleteRefused = false;
    bool renameRefused = false;
};
HeldFile held;
// The publisher's certificate as the stand-in check below reports it.
installer_trust::Report publisherReport;

// A stand-in for the system's check that accepts the file, after trying to change it.
installer_trust::Report acceptAfterTampering(std::wstring_view path, void*) {
    const std::wstring file(path);
    HANDLE writer = CreateFileW(file.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    held.writeRefused = writer == INVALID_HANDLE_VALUE;
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    held.deleteRefused = !DeleteFileW(file.c_str());
    held.renameRefused = !MoveFileExW(file.c_str(), (file + L".swapped").c_str(), 0);
    return {Result::Trusted, publisherReport.signer, publisherReport.thumbprint, publisherReport.subject,
            publisherReport.issuer};
}

std::string show(installer_trust::Verdict v) {
    return std::to_string(int(v));
}
std::string show(const std::optional<std::int64_t>& build) {
    return build ? std::to_string(*build) : "(none)";
}

// The test roots in the machine's root store for as long as the trust group runs; any left
// by an earlier run that ended early go first. The registry store writes its changes when
// it is closed, so each change opens a store of its own.
class TestRoots {
public:
    explicit TestRoots(const std::wstring& dir) {
        removeAll();
        HCERTSTORE store = open();
        for (const wchar_t* name : {L"root.cer", L"other-root.cer"}) {
            const std::string der = readFile(dir + L"\\" + name).value_or("");
            CHECK(store && CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                                            reinterpret_cast<const BYTE*>(der.data()),
                                                            DWORD(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                            nullptr));
        }
        if (store) CertCloseStore(store, 0);
    }
    ~TestRoots() { removeAll(); }
    TestRoots(const TestRoots&) = delete;
    TestRoots& operator=(const TestRoots&) = delete;

private:
    static HCERTSTORE open() {
        HCERTSTORE store =
            CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
        CHECK(store != nullptr);
        return store;
    }
    static void removeAll() {
        HCERTSTORE store = open();
        if (!store) return;
        std::vector<PCCERT_CONTEXT> ours;
        for (PCCERT_CONTEXT c = nullptr; (c = CertEnumCertificatesInStore(store, c)) != nullptr;) {
            wchar_t name[256];
            CertNameToStrW(X509_ASN_ENCODING, &c->pCertInfo->Subject, CERT_X500_NAME_STR, name,
                           DWORD(std::size(name)));
            if (std::wstring(name).find(L"O=Pelloria Test") != std::wstring::npos)
                ours.push_back(CertDuplicateCertificateContext(c));
        }
        for (PCCERT_CONTEXT c : ours) CertDeleteCertificateFromStore(c);
        CertCloseStore(store, 0);
    }
};

// The real system check on files signed at test time (see sign-test-installer.sh), the pin, the installer's own build, and the start of an
// accepted installer while its file is held.
void trust() {
    using installer_trust::Verdict;
    const std::wstring dir = signedInstallers;
    const TestRoots roots(dir);
    const std::int64_t running = 113;
    const std::wstring work = freshFolder(L"trust");
    const std::vector<std::wstring> switches = {L"/SILENT", L"/SUPPRESSMSGBOXES",
                                                L"/CLOSEAPPLICATIONS"};
    const auto line = [&](const wchar_t* name) {
        std::string text = readFile(dir + L"\\" + name).value_or("");
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    };
    // The publisher's certificate as openssl reads it.
    const std::string thumbprint = line(L"publisher.sha256");
    const std::string subject = line(L"publisher.subject");
    const std::string issuer = line(L"publisher.issuer");
    CHECK(thumbprint.size() == 64);
    CHECK_EQ(subject, std::string("CN=Pelloria, O=Pelloria Test, C=DE"));
    const installer_trust::Pin byThumbprint = installer_trust::pinFrom(thumbprint, "", "");
    const installer_trust::Pin byName = installer_trust::pinFrom("", subject, issuer);
    const installer_trust::Pin none;

    int marker = 0;
    // Starts a copy of an installer that records its arguments; whether it ran.
    auto tryStart = [&](const wchar_t* name, const installer_trust::Pin& pin,
                        installer_trust::Report* report, w::SignatureCheck standIn = nullptr) {
        const std::wstring installer = work + L"\\" + name;
        CopyFileW((dir + L"\\" + name).c_str(), installer.c_str(), FALSE);
        const std::wstring out = work + L"\\ran-" + std::to_wstring(++marker);
        std::vector<std::wstring> arguments = {L"record", out};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        const w::InstallerStart start =
            w::startVerifiedInstaller(installer, arguments, pin, running, standIn);
        if (report) *report = start.report;
        CHECK_EQ(start.allowed, installer_trust::mayStart(start.report, pin, running));
        if (!start.started) return false;
        const std::optional<std::string> ran = awaitFile(out);
        CHECK(ran.has_value());
        if (ran) {
            const std::vector<std::string> recorded = {"record", w::ToUtf8(out.c_str()), "/SILENT",
                                                       "/SUPPRESSMSGBOXES", "/CLOSEAPPLICATIONS"};
            CHECK_EQ(splitNul(*ran), recorded);
        }
        return true;
    };

    installer_trust::Report report;
    // The system's own refusals, whatever the pin.
    CHECK(!tryStart(L"unsigned.exe", byThumbprint, &report));
    CHECK_EQ(report.result, Result::NotSigned);
    CHECK(!tryStart(L"tampered.exe", byThumbprint, &report));
    CHECK_EQ(report.result, Result::BadDigest);
    // Signed, but by a certificate that no root of this system vouches for.
    CHECK(!tryStart(L"signed.exe", byThumbprint, &report));
    CHECK_EQ(report.result, Result::UntrustedRoot);
    CHECK_EQ(report.signer, std::string("Pelloria Test Publisher"));
    CHECK(!tryStart(L"missing.exe", byThumbprint, &report));
    CHECK_EQ(report.result, Result::Failed);

    // The pinned publisher's newer build passes the real check and starts; Windows names its
    // certificate as openssl does.
    CHECK(tryStart(L"newer.exe", byThumbprint, &report));
    CHECK_EQ(report.result, Result::Trusted);
    CHECK_EQ(report.signer, std::string("Pelloria"));
    CHECK_EQ(report.thumbprint, thumbprint);
    CHECK_EQ(report.subject, subject);
    CHECK_EQ(report.issuer, issuer);
    CHECK_EQ(report.build, std::optional<std::int64_t>(114));
    publisherReport = report;

    // Every one of these is trusted by the system and signed by a "Pelloria".
    struct Case {
        const wchar_t* file;
        const installer_trust::Pin* pin;
        Verdict verdict;
        std::optional<std::int64_t> build;
    };
    const Case cases[] = {
        {L"newer.exe", &byName, Verdict::Start, 114},
        {L"newer.exe", &none, Verdict::NoPin, 114},
        // The right name with another key, or from another issuer.
        {L"other-key.exe", &byThumbprint, Verdict::NotPinned, 114},
        {L"other-issuer.exe", &byThumbprint, Verdict::NotPinned, 114},
        {L"other-issuer.exe", &byName, Verdict::NotPinned, 114},
        // Subject and issuer pin what that issuer certifies under that name: a renewed key.
        {L"other-key.exe", &byName, Verdict::Start, 114},
        // No downgrade, no replay of the running build, no installer without a build.
        {L"older.exe", &byThumbprint, Verdict::NotNewer, 112},
        {L"equal.exe", &byThumbprint, Verdict::NotNewer, 113},
        {L"no-version.exe", &byThumbprint, Verdict::NoVersion, std::nullopt},
    };
    for (const Case& c : cases) {
        const bool started = tryStart(c.file, *c.pin, &report);
        const std::string what = w::ToUtf8(c.file);
        check(report.result == Result::Trusted, "trusted by the system", __LINE__, what);
        check(installer_trust::judge(report, *c.pin, running) == c.verdict, "verdict", __LINE__,
              what + ": " + show(installer_trust::judge(report, *c.pin, running)) + " -- " +
                  installer_trust::describe(report, *c.pin, running));
        check(started == (c.verdict == Verdict::Start), "started", __LINE__, what);
        check(report.build == c.build, "build", __LINE__, what + ": " + show(report.build));
    }

    // An accepted installer starts with the switches; during the check nobody could write,
    // delete or rename it.
    CHECK(tryStart(L"newer.exe", byThumbprint, &report, acceptAfterTampering));
    CHECK(held.writeRefused);
    CHECK(held.deleteRefused);
    CHECK(held.renameRefused);
    // The same report for an older build starts nothing.
    CHECK(!tryStart(L"older.exe", byThumbprint, &report, acceptAfterTampering));
}


// --- the host program -------------------------------------------------------------------------

std::wstring besideTests(const wchar_t* name) {
    wchar_t self[MAX_PATH + 1];
    const std::wstring path(self, GetModuleFileNameW(nullptr, self, MAX_PATH + 1));
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

// Starts a program without waiting for it.
HANDLE start(const std::wstring& program, std::wstring commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

int exitCodeOf(HANDLE process) {
    if (process == nullptr) return -1;
    if (WaitForSingleObject(process, 60000) != WAIT_OBJECT_0) TerminateProcess(process, 99);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return int(code);
}

std::vector<std::string> linesOf(const std::optional<std::string>& text) {
    std::vector<std::string> lines;
    if (!text) return lines;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The record of the stand-in library once it says "ready" (or "shutdown" when `until` says).
std::vector<std::string> awaitRecord(const std::wstring& path, const char* until = "ready") {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<std::string> lines = linesOf(readFile(path));
        for (const std::string& line : lines)
            if (line == until) return lines;
        Sleep(20);
    }
    return linesOf(readFile(path));
}

HWND hostWindow() {
    return FindWindowW(w::kWindowClass, w::kWindowTitle);
}

std::string show(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}
bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The real program end to end, with the stand-in library beside it: what the first start
// hands the library, how a second start finds the first, and how the program ends.
void host() {
    const std::wstring program = besideTests(L"Pelloria.exe");
    const std::wstring quoted = L"\"" + program + L"\" ";
    const std::wstring appData = freshFolder(L"host");
    const std::wstring handoffFile = appData + L"\\Pelloria\\Pelloria\\open-link.txt";
    SetEnvironmentVariableW(L"APPDATA", appData.c_str());
    CHECK(hostWindow() == nullptr);

    // A first start with a link keeps it among the arguments and writes no handoff file; an
    // argument that is not valid UTF-16 arrives empty. Without "--hidden" the window shows.
    const std::wstring shownRecord = appData + L"\\shown.txt";
    SetEnvironmentVariableW(L"PELLORIA_STANDIN_RECORD", shownRecord.c_str());
    HANDLE first = start(program, quoted + L"\"pelloria://open?url=first\" caf\u00e9 \xD800");
    const std::vector<std::string> shown = awaitRecord(shownRecord);
    const std::vector<std::string> expected = {"load",
                                               "arg=pelloria://open?url=first",
                                               "arg=caf\xc3\xa9",
                                               "arg=",
                                               "child=1",
                                               "filled=1",
                                               "visible-before=0",
                                               "ready"};
    CHECK_EQ(shown, expected);
    HWND window = hostWindow();
    CHECK(window != nullptr);
    if (window) {
        CHECK(IsWindowVisible(window));
        RECT frame{};
        GetWindowRect(window, &frame);
        CHECK_EQ(frame, (RECT{10, 10, 1190, 790})); // Wine's monitors are at 96 DPI
        CHECK((GetWindowLongPtrW(window, GWL_STYLE) & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW);
        // The library answers the host window's messages before the host does.
        CHECK_EQ(int(SendMessageW(window, WM_APP + 71, 0, 0)), 42);
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    CHECK_EQ(exitCodeOf(first), 0);
    CHECK_EQ(linesOf(readFile(shownRecord)).back(), std::string("shutdown"));
    CHECK(!exists(handoffFile));

    // Started for the tray: the window exists, hidden, and a second start with a link
    // hands the link over, brings the never-shown window up and creates none of its own.
    const std::wstring trayRecord = appData + L"\\tray.txt";
    SetEnvironmentVariableW(L"PELLORIA_STANDIN_RECORD", trayRecord.c_str());
    first = start(program, quoted + L"--hidden");
    CHECK_EQ(int(awaitRecord(trayRecord).size()), 6);
    window = hostWindow();
    CHECK(window != nullptr && !IsWindowVisible(window));
    CHECK_EQ(run(program, quoted + L"--open-link -- \"pelloria://open?url=second\""), 0);
    CHECK_EQ(readFile(handoffFile), std::optional<std::string>("pelloria://open?url=second"));
    CHECK(window && IsWindowVisible(window) && !IsIconic(window));
    // Minimised, a start without arguments only brings it back.
    ShowWindow(window, SW_MINIMIZE);
    CHECK_EQ(run(program, quoted), 0);
    CHECK(window && IsWindowVisible(window) && !IsIconic(window));
    CHECK_EQ(readFile(handoffFile), std::optional<std::string>("pelloria://open?url=second"));
    std::size_t loads = 0;
    for (const std::string& line : linesOf(readFile(trayRecord)))
        loads += line == "load";
    CHECK_EQ(int(loads), 1);
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    CHECK_EQ(exitCodeOf(first), 0);

    // An application that cannot start: no window, exit code 1.
    SetEnvironmentVariableW(L"PELLORIA_STANDIN_FAIL", L"1");
    CHECK_EQ(run(program, quoted), 1);
    SetEnvironmentVariableW(L"PELLORIA_STANDIN_FAIL", nullptr);
    CHECK(hostWindow() == nullptr);
    SetEnvironmentVariableW(L"PELLORIA_STANDIN_RECORD", nullptr);
}

// Windows of this process are not titled "Pelloria": the program's own tests run beside
// these and look for its window by class and title.
const wchar_t kTestTitle[] = L"Pelloria under test";

const wchar_t kPersonalize[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

void setLightTheme(std::optional<DWORD> light) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalize, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                    nullptr);
    if (light)
        RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD,
                       reinterpret_cast<const BYTE*>(&*light), sizeof(DWORD));
    else
        RegDeleteValueW(key, L"AppsUseLightTheme");
    RegCloseKey(key);
}

// What the title bar was asked for: one entry per call, "dark" or "light".
std::vector<std::string> titleBarCalls;
HRESULT WINAPI recordDwmAttribute(HWND, DWORD attribute, LPCVOID value, DWORD size) {
    if (attribute == w::kDarkModeAttribute && size == sizeof(BOOL))
        titleBarCalls.push_back(*static_cast<const BOOL*>(value) ? "dark" : "light");
    else
        titleBarCalls.push_back("attribute " + std::to_string(attribute));
    return S_OK;
}

// The window object in this process, with the stand-in library: creation, the content, the
// title bar's theme, and the end of the window.
void hostWindowGroup() {
    const std::wstring record = freshFolder(L"hostwindow") + L"\\record.txt";
    SetEnvironmentVariableW(L"PELLORIA_STANDIN_RECORD", record.c_str());
    w::setDwmAttributeSetter(recordDwmAttribute);
    setLightTheme(0);
    {
        w::HostWindow window(besideTests(L"app.dll"), {"--hidden"});
        CHECK(window.Create(kTestTitle, POINT{10, 10}, SIZE{1180, 780}));
        HWND handle = window.handle();
        CHECK(handle != nullptr && !IsWindowVisible(handle));
        CHECK_EQ(titleBarCalls, std::vector<std::string>{"dark"});
        // The library's view fills the client area and follows its size.
        HWND content = window.content();
        CHECK(content != nullptr && GetParent(content) == handle);
        SetWindowPos(handle, nullptr, 0, 0, 900, 700, SWP_NOZORDER | SWP_NOACTIVATE);
        RECT client{};
        RECT view{};
        GetClientRect(handle, &client);
        GetClientRect(content, &view);
        CHECK_EQ(view, client);
        // Activation gives the keyboard to the view.
        ShowWindow(handle, SW_SHOW);
        SetFocus(handle);
        SendMessageW(handle, WM_ACTIVATE, WA_ACTIVE, 0);
        CHECK(GetFocus() == content);

        // Moved to a monitor of another DPI: the window takes the rectangle the system proposes.
        RECT proposed{40, 50, 1240, 760};
        SendMessageW(handle, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&proposed));
        RECT frame{};
        GetWindowRect(handle, &frame);
        CHECK_EQ(frame, proposed);

        // The user switches to light apps, then back, then the value goes away.
        setLightTheme(1);
        SendMessageW(handle, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
        setLightTheme(0);
        SendMessageW(handle, WM_SETTINGCHANGE, 0,
                     reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
        SendMessageW(handle, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"));
        setLightTheme(std::nullopt);
        SendMessageW(handle, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
        const std::vector<std::string> calls = {"dark", "light", "dark"};
        CHECK_EQ(titleBarCalls, calls);

        // Destroyed: the library stops once, and the quit message follows.
        window.SetQuitWhenClosed(true);
        DestroyWindow(handle);
        CHECK(window.handle() == nullptr);
        MSG message{};
        CHECK(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
        window.Destroy();
    }
    std::size_t shutdowns = 0;
    for (const std::string& line : linesOf(readFile(record)))
        shutdowns += line == "shutdown";
    CHECK_EQ(int(shutdowns), 1);

    // A library that cannot start, or none at all: the window is not created.
    SetEnvironmentVariableW(L"PELLORIA_STANDIN_FAIL", L"1");
    {
        w::HostWindow window(besideTests(L"app.dll"), {});
        CHECK(!window.Create(kTestTitle, POINT{10, 10}, SIZE{400, 300}));
        CHECK(window.handle() == nullptr);
    }
    SetEnvironmentVariableW(L"PELLORIA_STANDIN_FAIL", nullptr);
    {
        w::HostWindow window(besideTests(L"no-such-app.dll"), {});
        CHECK(!window.Create(kTestTitle, POINT{10, 10}, SIZE{400, 300}));
    }
    // The class goes with the last window object, so a new one registers it again.
    WNDCLASSEXW info{sizeof(info)};
    CHECK(!GetClassInfoExW(GetModuleHandleW(nullptr), w::kWindowClass, &info));
    w::setDwmAttributeSetter(nullptr);
    SetEnvironmentVariableW(L"PELLORIA_STANDIN_RECORD", nullptr);
}

// A scripted drag through the system's input queue, as a user's mouse makes it: the button
// goes down over the window, then each step moves the pointer; the last one ends the drag
// by letting the button go, a move without the button, or Escape.
struct DragScript {
    HWND window = nullptr;
    POINT anchor{};
    std::vector<POINT> moves;
    UINT end = WM_LBUTTONUP;
    std::size_t next = 0;
};
DragScript* script = nullptr;

void mouseInput(DWORD flags, POINT at = {}) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    if (flags & MOUSEEVENTF_MOVE) {
        input.mi.dwFlags |= MOUSEEVENTF_ABSOLUTE;
        input.mi.dx = LONG((at.x * 65536 + 65535) / GetSystemMetrics(SM_CXSCREEN));
        input.mi.dy = LONG((at.y * 65536 + 65535) / GetSystemMetrics(SM_CYSCREEN));
    }
    SendInput(1, &input, sizeof(input));
}

// Each step runs on a timer tick, which comes after the input that the step before queued.
LRESULT CALLBACK scriptProc(HWND helper, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_TIMER) return DefWindowProcW(helper, message, wparam, lparam);
    if (script == nullptr) {
        KillTimer(helper, 1);
        return 0;
    }
    if (script->next < script->moves.size()) {
        const POINT d = script->moves[script->next++];
        mouseInput(MOUSEEVENTF_MOVE, POINT{script->anchor.x + d.x, script->anchor.y + d.y});
    } else if (script->next++ == script->moves.size()) {
        if (script->end == WM_KEYDOWN)
            PostMessageW(script->window, WM_KEYDOWN, VK_ESCAPE, 0);
        else if (script->end == WM_MOUSEMOVE)
            PostMessageW(script->window, WM_MOUSEMOVE, 0, 0);
        else
            mouseInput(MOUSEEVENTF_LEFTUP);
    } else {
        // Should the system's input have gone elsewhere, the drag still ends (and the check
        // of its rectangle fails) rather than waiting for a release that never comes.
        KillTimer(helper, 1);
        PostMessageW(script->window, WM_LBUTTONUP, 0, 0);
    }
    return 0;
}

void sizing() {
    // The rectangle arithmetic at the limits.
    const w::SizeLimits limits{640, 480, 1000, 800};
    const RECT start{100, 100, 900, 700};
    struct Case {
        int hit;
        long dx, dy;
        RECT expected;
    };
    const Case cases[] = {
        {HTBOTTOMRIGHT, 400, 300, {100, 100, 1100, 900}}, // up to the maximum
        {HTBOTTOMRIGHT, 100, 50, {100, 100, 1000, 750}},
        {HTLEFT, 1000, 0, {260, 100, 900, 700}}, // stops at the minimum width
        {HTLEFT, -500, 0, {-100, 100, 900, 700}},
        {HTTOP, 0, 400, {100, 220, 900, 700}},
        {HTTOPLEFT, -20, -30, {80, 70, 900, 700}},
        {HTTOPRIGHT, 10, 10, {100, 110, 910, 700}},
        {HTBOTTOMLEFT, 5, -500, {105, 100, 900, 580}},
        {HTRIGHT, -1000, 99, {100, 100, 740, 700}}, // the vertical distance does not count
        {HTCAPTION, 50, 50, {100, 100, 900, 700}},
    };
    for (const Case& c : cases)
        check(w::sizedRect(start, c.hit, c.dx, c.dy, limits) == c.expected, "sizedRect", __LINE__,
              std::to_string(c.hit) + ": " + show(w::sizedRect(start, c.hit, c.dx, c.dy, limits)));

    // Real drags on the program's window: the loop follows the cursor and dispatches
    // everything else meanwhile (the script itself runs on that).
    WNDCLASSW helperClass{};
    helperClass.lpfnWndProc = scriptProc;
    helperClass.hInstance = GetModuleHandleW(nullptr);
    helperClass.lpszClassName = L"PelloriaDragScript";
    RegisterClassW(&helperClass);
    HWND helper = CreateWindowExW(0, helperClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, helperClass.hInstance, nullptr);
    const std::wstring record = freshFolder(L"sizing") + L"\\record.txt";
    SetEnvironmentVariableW(L"PELLORIA_STANDIN_RECORD", record.c_str());
    w::HostWindow window(besideTests(L"app.dll"), {});
    CHECK(window.Create(kTestTitle, POINT{10, 10}, SIZE{1180, 780}));
    HWND handle = window.handle();
    if (handle == nullptr) return;
    const int maxWidth = GetSystemMetrics(SM_CXMAXTRACK);
    struct Drag {
        const char* name;
        int hit;
        std::vector<POINT> moves;
        UINT end;
        RECT expected;
    };
    const Drag drags[] = {
        {"corner", HTBOTTOMRIGHT, {{100, 50}, {300, 200}}, WM_LBUTTONUP, {100, 100, 1100, 900}},
        {"left to the minimum", HTLEFT, {{200, 0}, {1000, 40}}, WM_NCLBUTTONUP, {160, 100, 800, 700}},
        {"top", HTTOP, {{0, -60}}, WM_LBUTTONUP, {100, 40, 800, 700}},
        {"bottom to the minimum", HTBOTTOM, {{0, -900}}, WM_LBUTTONUP, {100, 100, 800, 580}},
        {"top-left", HTTOPLEFT, {{-30, -20}}, WM_LBUTTONUP, {70, 80, 800, 700}},
        {"top-right", HTTOPRIGHT, {{30, 20}}, WM_LBUTTONUP, {100, 120, 830, 700}},
        {"bottom-left", HTBOTTOMLEFT, {{30, 20}}, WM_LBUTTONUP, {130, 100, 800, 720}},
        {"right, button let go", HTRIGHT, {{50, 0}}, WM_MOUSEMOVE, {100, 100, 850, 700}},
        {"right to the maximum", HTRIGHT, {{maxWidth, 0}}, WM_LBUTTONUP,
         {100, 100, 100 + maxWidth, 700}},
        {"escape", HTBOTTOMRIGHT, {{120, 80}, {200, 90}}, WM_KEYDOWN, {100, 100, 800, 700}},
    };
    ShowWindow(handle, SW_SHOW);
    for (const Drag& d : drags) {
        SetWindowPos(handle, nullptr, 100, 100, 700, 600, SWP_NOZORDER | SWP_NOACTIVATE);
        DragScript steps{handle, POINT{400, 400}, d.moves, d.end};
        script = &steps;
        // The button goes down inside the window; the press itself is answered before the
        // drag begins, as the system's hit test would have turned it into this message.
        mouseInput(MOUSEEVENTF_MOVE, steps.anchor);
        mouseInput(MOUSEEVENTF_LEFTDOWN);
        MSG pending;
        while (PeekMessageW(&pending, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&pending);
        SetTimer(helper, 1, 30, nullptr);
        SendMessageW(handle, WM_NCLBUTTONDOWN, WPARAM(d.hit), MAKELPARAM(400, 400));
        script = nullptr;
        KillTimer(helper, 1);
        if (GetKeyState(VK_LBUTTON) < 0) mouseInput(MOUSEEVENTF_LEFTUP);
        RECT after{};
        GetWindowRect(handle, &after);
        check(after == d.expected, d.name, __LINE__, show(after));
        check(GetCapture() == nullptr, d.name, __LINE__, "capture kept");
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
    DestroyWindow(helper);
    SetEnvironmentVariableW(L"PELLORIA_STANDIN_RECORD", nullptr);
}

std::optional<std::wstring> runValue() {
    wchar_t data[1024];
    DWORD size = sizeof(data);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                     w::kRunValue, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(data);
}

// Start with Windows through the system's "reg", and the commands' limits.
void startup() {
    // Quoting survives the system's splitting.
    for (const std::wstring argument :
         {std::wstring(L"plain"), std::wstring(L""), std::wstring(L"a b"),
          std::wstring(L"\"C:\\Program Files\\Pelloria\\Pelloria.exe\" --hidden"),
          std::wstring(L"C:\\dir\\"), std::wstring(L"C:\\dir with space\\"),
          std::wstring(L"back\\\\\"slash")}) {
        const std::vector<std::string> split =
            w::argumentsOf((L"p.exe " + w::quotedArgument(argument)).c_str());
        CHECK_EQ(split, std::vector<std::string>{w::ToUtf8(argument.c_str())});
    }

    const std::wstring program = L"C:\\Program Files\\Pelloria\\Pelloria.exe";
    w::setStartWithWindows(false, program);
    CHECK(!w::startsWithWindows());
    w::setStartWithWindows(true, program);
    CHECK(w::startsWithWindows());
    CHECK_EQ(runValue(), std::optional<std::wstring>(L"\"" + program + L"\" --hidden"));
    w::setStartWithWindows(false, program);
    CHECK(!w::startsWithWindows());
    CHECK_EQ(runValue(), std::optional<std::wstring>());
    // A failed query reads as false; reg's own exit codes come through.
    CHECK(w::runReg({L"query", L"HKCU\\Software\\PelloriaNoSuchKey", L"/v", L"x"}) > 0);

    // Exit codes pass through; a command past its limit is ended and counts as failed.
    CHECK_EQ(w::runAndWait(probePath(), {L"exit", L"3"}, 60000), 3);
    const auto before = std::chrono::steady_clock::now();
    CHECK_EQ(w::runAndWait(probePath(), {L"sleep", L"30000"}, 300), -1);
    CHECK(std::chrono::steady_clock::now() - before < std::chrono::seconds(10));
    CHECK_EQ(w::runAndWait(L"C:\\no\\such\\program.exe", {}, 1000), -1);

    CHECK(w::trimWorkingSet());
}

void taskbar() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring record = freshFolder(L"taskbar") + L"\\record.txt";
    SetEnvironmentVariableW(L"PELLORIA_STANDIN_RECORD", record.c_str());
    w::HostWindow window(besideTests(L"app.dll"), {});
    CHECK(window.Create(kTestTitle, POINT{10, 10}, SIZE{600, 500}));
    ShowWindow(window.handle(), SW_SHOW);
    for (const int percent : {0, 37, 100, 250, -1})
        check(w::showTaskbarProgress(window.handle(), percent), "progress", __LINE__,
              std::to_string(percent));
    // Named by a window inside it (the application's view), the button is still the top-level one's.
    CHECK(w::showTaskbarProgress(window.content(), 50));
    CHECK(!w::showTaskbarProgress(nullptr, 10));
    SetEnvironmentVariableW(L"PELLORIA_STANDIN_RECORD", nullptr);
}

const wchar_t kConnections[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// The settings as the system's Internet options store them.
void writeConnectionSettings(DWORD flags, const std::string& proxy, const std::string& bypass,
                             const std::string& script) {
    std::string blob;
    auto dword = [&](DWORD value) { blob.append(reinterpret_cast<const char*>(&value), 4); };
    dword(0x46);
    dword(1);
    dword(flags);
    for (const std::string* text : {&proxy, &bypass, &script}) {
        dword(DWORD(text->size()));
        blob += *text;
    }
    blob.append(32, '\0');
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                    nullptr);
    RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY,
                   reinterpret_cast<const BYTE*>(blob.data()), DWORD(blob.size()));
    RegCloseKey(key);
}

void proxy() {
    // The manual entries for each kind of address.
    struct Case {
        const wchar_t* proxy;
        const wchar_t* bypass;
        const wchar_t* url;
        std::string expected;
    };
    const Case cases[] = {
        {L"proxy.corp:3128", L"", L"https://api.pelloria.app/v1", "http://proxy.corp:3128"},
        {L"http=web:80;https=secure:443", L"", L"https://api.pelloria.app/", "http://secure:443"},
        {L"http=web:80;https=secure:443", L"", L"http://example.com/", "http://web:80"},
        {L"http=web:80", L"", L"https://api.pelloria.app/", ""},
        {L"socks=sox:1080", L"", L"https://api.pelloria.app/", "socks4://sox:1080"},
        {L"http://proxy.corp:3128", L"", L"https://x.org/", "http://proxy.corp:3128"},
        {L"proxy:1", L"*.pelloria.app;<local>", L"https://API.Pelloria.app/", ""},
        {L"proxy:1", L"*.pelloria.app;<local>", L"https://pelloria.app.evil.com/", "http://proxy:1"},
        {L"proxy:1", L"*.pelloria.app;<local>", L"https://intranet/", ""},
        {L"proxy:1", L"<local>", L"https://[::1]:8443/", "http://proxy:1"},
        {L"proxy:1", L"127.0.0.1 10.*", L"https://10.1.2.3:8443/x", ""},
        {L"proxy:1", L"https://files.example.com", L"http://files.example.com/", "http://proxy:1"},
        {L"proxy:1", L"https://files.example.com", L"https://files.example.com/", ""},
        {L"proxy:1", L"host.example:8443", L"https://host.example:8443/", ""},
        {L"proxy:1", L"", L"https://user@host.example/", "http://proxy:1"},
        {L"", L"", L"https://x.org/", ""},
        {L"proxy:1", L"", L"not an address", ""},
    };
    for (const Case& c : cases) {
        w::ProxySettings settings;
        settings.proxy = c.proxy;
        settings.bypass = c.bypass;
        check(w::manualProxyFor(settings, c.url) == c.expected, "manualProxyFor", __LINE__,
              show(std::wstring(c.url)) + " -> " + w::manualProxyFor(settings, c.url));
    }

    // The user's own settings, read through WinHTTP.
    writeConnectionSettings(0x1 | 0x2, "http=web:8080;https=secure:8443", "*.local;<local>", "");
    const std::optional<w::ProxySettings> settings = w::currentProxySettings();
    CHECK(settings.has_value());
    if (settings) {
        CHECK_EQ(settings->proxy, std::wstring(L"http=web:8080;https=secure:8443"));
        CHECK_EQ(settings->bypass, std::wstring(L"*.local;<local>"));
        CHECK(!settings->autoDetect);
    }
    CHECK_EQ(w::systemProxyFor(L"https://api.pelloria.app/v1/me"), std::string("http://secure:8443"));
    CHECK_EQ(w::systemProxyFor(L"https://nas.local/"), std::string());
    // The proxy switched off: everything goes direct.
    writeConnectionSettings(0x1, "web:8080", "", "");
    CHECK_EQ(w::systemProxyFor(L"https://api.pelloria.app/v1/me"), std::string());
    RegDeleteTreeW(HKEY_CURRENT_USER, kConnections);
}


} // namespace

int wmain(int argc, wchar_t** argv) {
    // Started by the window group as a second process of this same program.
    if (argc > 2 && std::wstring(argv[1]) == L"raise")
        return w::bringToFront(L"PelloriaNoSuchClass", argv[2]) ? 0 : 5;
    if (argc > 2) signedInstallers = argv[2];
    const std::map<std::wstring, void (*)()> groups = {
        {L"utf8", utf8},         {L"arguments", arguments}, {L"link", linkCutting},
        {L"handoff", handoff},   {L"mutex", mutex},         {L"window", window},
        {L"protocol", protocol}, {L"sendto", sendto},       {L"motw", motw},
        {L"decision", decision}, {L"trust", trust},       {L"host", host},
        {L"hostwindow", hostWindowGroup}, {L"sizing", sizing}, {L"startup", startup},
        {L"taskbar", taskbar},   {L"proxy", proxy},
    };
    const auto group = argc > 1 ? groups.find(argv[1]) : groups.end();
    if (group == groups.end()) {
        std::printf("usage: pelloria-win32-tests GROUP [ARGS]\n");
        return 2;
    }
    group->second();
    std::printf("%s: %s\n", w::ToUtf8(argv[1]).c_str(), failures ? "FAILED" : "passed");
    return failures ? 1 : 0;
}
