#include "pelloria_win32.h"

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
// clang-format on

#include <algorithm>
#include <cctype>

// Downloads carry the zone they came from, as browsers mark theirs, so that opening a
// downloaded program goes through the system's checks for files from the Internet.

namespace pelloria::win32 {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char lower, char c) {
               return std::tolower(static_cast<unsigned char>(c)) == lower;
           });
}

} // namespace

std::optional<std::string> zoneIdentifierFor(std::string_view url) {
    if (!startsWithNoCase(url, "https://") && !startsWithNoCase(url, "http://"))
        return std::nullopt;
    // A line break would let the address write further keys into the stream.
    if (std::any_of(url.begin(), url.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u < 0x20 || u == 0x7f;
        }))
        return std::nullopt;
    // Download addresses are signed in their query, and an address may hold a user's
    // credentials: neither is a thing to leave on disk beside the file. Scheme, host and
    // path are what the system's reputation checks read.
    const std::size_t schemeEnd = url.find("://") + 3;
    std::string_view rest = url.substr(schemeEnd);
    rest = rest.substr(0, rest.find_first_of("?#"));
    const std::size_t authorityEnd = std::min(rest.find('/'), rest.size());
    const std::size_t at = rest.substr(0, authorityEnd).rfind('@');
    if (at != std::string_view::npos) rest = rest.substr(at + 1);
    if (rest.empty() || rest.front() == '/') return std::nullopt;

    const std::string address = std::string(url.substr(0, schemeEnd)) + std::string(rest);
    return "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=" + address + "\r\nHostUrl=" + address +
           "\r\n";
}

bool markOfTheWeb(std::wstring_view path, std::string_view url) {
    const std::optional<std::string> text = zoneIdentifierFor(url);
    if (!text) return false;
    const std::wstring stream = std::wstring(path) + L":Zone.Identifier";
    HANDLE file = CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, text->data(), DWORD(text->size()), &written, nullptr) &&
                    written == text->size();
    CloseHandle(file);
    return ok;
}

} // namespace pelloria::win32
