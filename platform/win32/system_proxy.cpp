#include "pelloria_win32.h"

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <cwctype>

// The proxy of the user's Windows settings, so that with no proxy chosen in the app every
// client goes the way the user's browser goes.

namespace pelloria::win32 {

namespace {

std::wstring lower(std::wstring_view text) {
    std::wstring out(text);
    for (wchar_t& c : out)
        c = wchar_t(std::towlower(c));
    return out;
}

std::wstring_view trimmed(std::wstring_view text) {
    while (!text.empty() && std::iswspace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && std::iswspace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Entries of a settings list: separated by semicolons or white space (both occur).
std::vector<std::wstring> entriesOf(std::wstring_view list) {
    std::vector<std::wstring> entries;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= list.size(); ++i) {
        if (i < list.size() && list[i] != L';' && !std::iswspace(list[i])) continue;
        const std::wstring_view entry = trimmed(list.substr(start, i - start));
        if (!entry.empty()) entries.emplace_back(entry);
        start = i + 1;
    }
    return entries;
}

struct Address {
    std::wstring scheme;
    std::wstring host;
    std::wstring port;
};

Address addressOf(std::wstring_view url) {
    Address address;
    const std::size_t separator = url.find(L"://");
    if (separator == std::wstring_view::npos) return address;
    address.scheme = lower(url.substr(0, separator));
    std::wstring_view rest = url.substr(separator + 3);
    rest = rest.substr(0, rest.find_first_of(L"/?#"));
    if (const std::size_t at = rest.rfind(L'@'); at != std::wstring_view::npos)
        rest = rest.substr(at + 1);
    if (!rest.empty() && rest.front() == L'[') {
        const std::size_t close = rest.find(L']');
        address.host = lower(rest.substr(1, close == std::wstring_view::npos ? rest.npos : close - 1));
        if (close != std::wstring_view::npos && close + 1 < rest.size() && rest[close + 1] == L':')
            address.port = rest.substr(close + 2);
    } else {
        const std::size_t colon = rest.find(L':');
        address.host = lower(rest.substr(0, colon));
        if (colon != std::wstring_view::npos) address.port = rest.substr(colon + 1);
    }
    return address;
}

// A bypass pattern: '*' stands for any run of characters, letter case does not count.
bool wildcardMatch(std::wstring_view pattern, std::wstring_view text) {
    std::size_t p = 0, t = 0, star = std::wstring_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && std::towlower(pattern[p]) == std::towlower(text[t])) {
            ++p;
            ++t;
        } else if (star != std::wstring_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

bool bypassed(const ProxySettings& settings, const Address& address) {
    for (std::wstring entry : entriesOf(settings.bypass)) {
        if (lower(entry) == L"<local>") {
            // Names without a dot are intranet names; loopback never goes through a proxy.
            if (address.host.find(L'.') == std::wstring::npos &&
                address.host.find(L':') == std::wstring::npos)
                return true;
            continue;
        }
        if (const std::size_t separator = entry.find(L"://"); separator != std::wstring::npos) {
            if (lower(entry.substr(0, separator)) != address.scheme) continue;
            entry = entry.substr(separator + 3);
        }
        if (wildcardMatch(entry, address.host)) return true;
        if (!address.port.empty() && wildcardMatch(entry, address.host + L":" + address.port))
            return true;
    }
    return false;
}

std::string asProxyUrl(std::wstring_view value, const char* scheme) {
    const std::string text = ToUtf8(std::wstring(value).c_str());
    if (text.empty()) return {};
    if (text.find("://") != std::string::npos) return text;
    return std::string(scheme) + "://" + text;
}

void freeAll(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG& config) {
    if (config.lpszAutoConfigUrl) GlobalFree(config.lpszAutoConfigUrl);
    if (config.lpszProxy) GlobalFree(config.lpszProxy);
    if (config.lpszProxyBypass) GlobalFree(config.lpszProxyBypass);
}

// What the automatic configuration says: none when it is off or could not answer.
std::optional<std::string> automaticProxyFor(const ProxySettings& settings, std::wstring_view url) {
    if (!settings.autoDetect && settings.autoConfigUrl.empty()) return std::nullopt;
    HINTERNET session = WinHttpOpen(L"Pelloria", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (session == nullptr) return std::nullopt;
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (settings.autoDetect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (!settings.autoConfigUrl.empty()) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = settings.autoConfigUrl.c_str();
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    const std::wstring target(url);
    std::optional<std::string> result;
    if (WinHttpGetProxyForUrl(session, target.c_str(), &options, &info)) {
        if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy) {
            const std::vector<std::wstring> proxies = entriesOf(info.lpszProxy);
            result = proxies.empty() ? std::string() : asProxyUrl(proxies.front(), "http");
        } else {
            result = std::string();
        }
        if (info.lpszProxy) GlobalFree(info.lpszProxy);
        if (info.lpszProxyBypass) GlobalFree(info.lpszProxyBypass);
    }
    WinHttpCloseHandle(session);
    return result;
}

} // namespace

std::optional<ProxySettings> currentProxySettings() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
    ProxySettings settings;
    settings.autoDetect = config.fAutoDetect != FALSE;
    if (config.lpszAutoConfigUrl) settings.autoConfigUrl = config.lpszAutoConfigUrl;
    if (config.lpszProxy) settings.proxy = config.lpszProxy;
    if (config.lpszProxyBypass) settings.bypass = config.lpszProxyBypass;
    freeAll(config);
    return settings;
}

std::string manualProxyFor(const ProxySettings& settings, std::wstring_view url) {
    const Address address = addressOf(url);
    if (address.host.empty() || settings.proxy.empty() || bypassed(settings, address)) return {};
    std::wstring common;
    std::wstring socks;
    for (const std::wstring& entry : entriesOf(settings.proxy)) {
        const std::size_t equals = entry.find(L'=');
        if (equals == std::wstring::npos) {
            if (common.empty()) common = entry;
            continue;
        }
        const std::wstring scheme = lower(entry.substr(0, equals));
        const std::wstring value = entry.substr(equals + 1);
        if (scheme == address.scheme && !value.empty()) return asProxyUrl(value, "http");
        if (scheme == L"socks" && socks.empty()) socks = value;
    }
    if (!common.empty()) return asProxyUrl(common, "http");
    if (!socks.empty()) return asProxyUrl(socks, "socks4");
    return {};
}

std::string systemProxyFor(std::wstring_view url) {
    const std::optional<ProxySettings> settings = currentProxySettings();
    if (!settings) return {};
    if (std::optional<std::string> automatic = automaticProxyFor(*settings, url)) return *automatic;
    return manualProxyFor(*settings, url);
}

} // namespace pelloria::win32
