// Files the service publishes for the desktop client outside any drive: the version file
// of the self-update and the installers it names. They are read from DATA/downloads/, so
// tests and the demo decide what is on offer by putting files there.
#include "service.h"

#include <cctype>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kChunk = 256 * 1024;

// One plain file name: no folders, nothing hidden, no way out of the folder.
bool isPublishedName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name.front() == '.') return false;
    for (const unsigned char ch : name) {
        const bool ok = std::isalnum(ch) || ch == '.' || ch == '-' || ch == '_';
        if (!ok) return false;
    }
    return true;
}

} // namespace

void Service::servePublished(Ctx& c) {
    if (c.req.method != "GET" && c.req.method != "HEAD") fail(405, "Method not allowed");
    const std::string name = c.rawPath.substr(std::string("/downloads/").size());
    if (!isPublishedName(name)) fail(404, "Not found");
    const std::filesystem::path path = m_options.dataDir / "downloads" / name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(404, "Not found");
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(404, "Not found");
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    const bool json = name.ends_with(".json");
    const std::string type = json ? "application/json" : "application/octet-stream";
    // The version file changes between releases; nothing on the way may keep an old one.
    c.res.set_header("Cache-Control", json ? "no-store" : "public, max-age=300");
    c.res.set_header("X-Content-Type-Options", "nosniff");
    if (size == 0) {
        ::close(fd);
        c.res.set_header("Content-Type", type);
        return;
    }
    auto buffer = std::make_shared<std::vector<char>>(kChunk);
    c.res.set_content_provider(
        size, type,
        [fd, buffer](std::size_t offset, std::size_t want, httplib::DataSink& sink) {
            const std::size_t n = std::min(want, buffer->size());
            const ssize_t got = ::pread(fd, buffer->data(), n, static_cast<off_t>(offset));
            if (got <= 0) return false;
            return sink.write(buffer->data(), static_cast<std::size_t>(got));
        },
        [fd](bool) { ::close(fd); });
}
