#pragma once

// The Windows side of the host: every call into the Win32 API that the program needs,
// behind plain functions that use only the standard library, so that this layer builds
// with any Windows compiler (mingw-w64 included) and its behaviour is tested under Wine.

#include "desktop/installer_trust.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelloria::win32 {

// --- Single instance and link handoff ---------------------------------------------------

// The name of the mutex that marks the running instance of a user session.
inline constexpr wchar_t kInstanceMutex[] = L"Local\\PelloriaDesktopSingleInstance";
// The main window's class and title; a second start finds the first by both.
inline constexpr wchar_t kWindowClass[] = L"PelloriaHostWindow";
inline constexpr wchar_t kWindowTitle[] = L"Pelloria";

enum class Instance { First, Second };

// Creates and owns the named mutex for the rest of the process's life. Second when the
// system says it already existed; any other failure counts as First.
[[nodiscard]] Instance claimSingleInstance(const wchar_t* mutexName = kInstanceMutex);

// The "pelloria:" link in a command line: from the first "pelloria:" (exact case) to the
// end, cut before the first double quote, space or tab. None when the command line is
// shorter than 10 characters or has no such text.
[[nodiscard]] std::optional<std::wstring> linkFromCommandLine(std::wstring_view commandLine);

// Writes `link` as UTF-8 (no byte-order mark, no line end) to "open-link.tmp" in
// appData\Pelloria\Pelloria and renames it to "open-link.txt", replacing an older one.
// False when nothing was handed over.
[[nodiscard]] bool writeHandoffFile(std::wstring_view appData, std::wstring_view link);

// Shows, restores and raises the running instance's main window: the window of that class
// and title, or else a top-level window of that title that belongs to a process running
// this same program file (a toolkit may name its window classes itself). False when none
// was found.
bool bringToFront(const wchar_t* windowClass = kWindowClass, const wchar_t* title = kWindowTitle);

// Everything a second start does with its command line (without the program name): hands
// a link over through APPDATA's handoff file, then raises the first instance. The exit
// code of the second start.
[[nodiscard]] int handOffToRunningInstance(std::wstring_view commandLine);

// The program's start in one call: when another instance of this user session runs,
// hands the link of this process's command line to it, raises it, and gives the exit code
// this start ends with; none when this is the first instance, which then holds the mutex.
[[nodiscard]] std::optional<int> handOffIfRunning(const wchar_t* mutexName = kInstanceMutex);

// A full command line without its first element (the program), as a GUI program's entry
// point receives it.
[[nodiscard]] std::wstring_view withoutProgram(std::wstring_view commandLine);

// --- Arguments ----------------------------------------------------------------------------

// UTF-16 to UTF-8 by the system converter. Null, or text that is not valid UTF-16 (an
// unpaired surrogate), gives an empty text; at most 32767 characters are read.
[[nodiscard]] std::string ToUtf8(const wchar_t* text);

// The arguments of `commandLine` split by the system's rules, without the first (the
// program path), each converted by ToUtf8. Empty when splitting fails.
[[nodiscard]] std::vector<std::string> argumentsOf(const wchar_t* commandLine);

// argumentsOf the process's own command line.
[[nodiscard]] std::vector<std::string> CollectArguments();

// --- Registration with the shell ----------------------------------------------------------

// Makes "pelloria:" links open `exePath` (as `"exe" --open-link -- "%1"`) for the current user, under
// HKEY_CURRENT_USER\Software\Classes\<scheme>. False when the key could not be written.
[[nodiscard]] bool registerUrlProtocol(std::wstring_view exePath,
                                       std::wstring_view scheme = L"pelloria");

// The command registered for `scheme`, as the shell would run it; none when there is none.
[[nodiscard]] std::optional<std::wstring>
registeredUrlCommand(std::wstring_view scheme = L"pelloria");

// Creates "Pelloria.lnk" in `folder` (empty: the user's "Send to" folder) that starts
// `exePath --share`; the shell appends the chosen files. False when it could not be written.
[[nodiscard]] bool createSendToShortcut(std::wstring_view exePath, std::wstring_view folder = {});

// --- Downloads ----------------------------------------------------------------------------

// The Zone.Identifier text for a file downloaded from `url` (Internet zone); none when the
// address is not one that may be written there (not http(s), or control characters).
[[nodiscard]] std::optional<std::string> zoneIdentifierFor(std::string_view url);

// Marks `path` as downloaded from `url` (the Mark of the Web), so that opening it goes
// through the system's checks for files from the Internet.
[[nodiscard]] bool markOfTheWeb(std::wstring_view path, std::string_view url);

// --- Update installer ---------------------------------------------------------------------

// The system's raw trust status (a WinVerifyTrust result) in terms of the shared rule.
[[nodiscard]] installer_trust::Result trustResultOf(long status);

// Checks the Authenticode signature of `path`, describes its signing certificate and reads
// the build of its version record.
[[nodiscard]] installer_trust::Report checkSignature(std::wstring_view path);

// The build number in the version record of `path`: taken from the product version string
// ("2.0.13+113"), the same field and rule by which the running program knows its own build,
// and not from the fixed file version, whose four 16-bit parts cannot hold every build
// number. 0 when the record carries none; none when there is no version record.
[[nodiscard]] std::optional<std::int64_t> installerBuild(std::wstring_view path);

struct InstallerStart {
    installer_trust::Report report;
    bool allowed = false; // the shared rule accepted the report
    bool started = false; // the installer's process was created
};

// The signature check run on the held file (`heldFile` is its open handle); the system's
// unless a test puts its own in place.
using SignatureCheck = installer_trust::Report (*)(std::wstring_view path, void* heldFile);

// Opens `path` so that nobody may change, rename or delete it, checks its signature and
// reads its build, and only when installer_trust::mayStart accepts them for `pin` and
// `runningBuild` starts it with `arguments` while the file is still held; nothing is started
// otherwise.
[[nodiscard]] InstallerStart startVerifiedInstaller(std::wstring_view path,
                                                    const std::vector<std::wstring>& arguments,
                                                    const installer_trust::Pin& pin,
                                                    std::int64_t runningBuild,
                                                    SignatureCheck check = nullptr);

// --- Start with Windows and memory -----------------------------------------------------------

// The Run key and the name of the program's value in it.
inline constexpr wchar_t kRunKey[] = L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kRunValue[] = L"Pelloria";
// How long a "reg" command may take before it counts as failed.
inline constexpr unsigned kRegTimeoutMs = 15000;

// The Run value's data: the program's full path in double quotes, then " --hidden".
[[nodiscard]] std::wstring runKeyData(std::wstring_view program);

// `argument` quoted for a command line so that the system's splitting gives it back whole.
[[nodiscard]] std::wstring quotedArgument(std::wstring_view argument);

// Runs `program` with `arguments` without a console window and waits for it at most
// `timeoutMs`. Its exit code; -1 when it could not start or ran past the limit (it is then
// ended). Blocks the calling thread: the application calls it off its UI thread.
[[nodiscard]] int runAndWait(std::wstring_view program, const std::vector<std::wstring>& arguments,
                             unsigned timeoutMs);

// The system's "reg" (from the system folder, not the search path) run by runAndWait.
[[nodiscard]] int runReg(const std::vector<std::wstring>& arguments,
                         unsigned timeoutMs = kRegTimeoutMs);

// Whether the Run value exists ("reg query" ends with 0); a failed query reads as false.
[[nodiscard]] bool startsWithWindows();

// Writes (on) or deletes (off) the Run value with "reg"; the outcome shows in the next
// startsWithWindows.
void setStartWithWindows(bool on, std::wstring_view program);

// Gives as many of the process's pages back to the system as it will take
// (SetProcessWorkingSetSize with -1, -1, looked up in kernel32 at run time). False when the
// call is missing or failed.
bool trimWorkingSet();

// --- Taskbar ----------------------------------------------------------------------------

// Overall progress on the taskbar button of the top-level window of `window` (an HWND, the
// window itself or one inside it): `percent` from 0 to 100,
// or below 0 for none. False when the taskbar could not be reached.
bool showTaskbarProgress(void* window, int percent);

// --- System proxy -------------------------------------------------------------------------

// The user's proxy settings as WinHTTP reads them.
struct ProxySettings {
    bool autoDetect = false;
    std::wstring autoConfigUrl;
    std::wstring proxy;  // "host:port" or "scheme=host:port;..."
    std::wstring bypass; // "host;*.domain;<local>"
};

// The current user's settings; none when WinHTTP could not read them.
[[nodiscard]] std::optional<ProxySettings> currentProxySettings();

// The proxy that `settings` choose for `url` by their manual entries, as
// "scheme://host:port" (http, or socks4 for a "socks=" entry); empty for a direct connection.
[[nodiscard]] std::string manualProxyFor(const ProxySettings& settings, std::wstring_view url);

// The proxy the user's Windows settings choose for `url` ("http://host:port"), empty for a
// direct connection: the automatic configuration (detection or a script) when it is on and
// answers, else the manual entries.
[[nodiscard]] std::string systemProxyFor(std::wstring_view url);

} // namespace pelloria::win32
