#include "blobs.h"

#include "crypto.h"

#include <cerrno>
#include <stdexcept>
#include <unistd.h>
#include <vector>

BlobStore::BlobStore(std::filesystem::path dir) : m_dir(std::move(dir)) {
    std::filesystem::create_directories(m_dir);
    // Leftovers of writes that never finished.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir))
        if (entry.path().extension() == ".part") std::filesystem::remove(entry.path());
}

BlobStore::Writer::Writer(const BlobStore& store) : m_name(crypto::randomHex(16)) {
    m_path = store.m_dir / m_name;
    m_partPath = store.m_dir / (m_name + ".part");
    m_file = std::fopen(m_partPath.c_str(), "wb");
    if (!m_file) throw std::runtime_error("cannot create " + m_partPath.string());
    std::setvbuf(m_file, nullptr, _IOFBF, 1 << 20);
}

BlobStore::Writer::~Writer() {
    if (m_file) std::fclose(m_file);
    if (!m_committed) {
        std::error_code ec;
        std::filesystem::remove(m_partPath, ec);
    }
}

bool BlobStore::Writer::write(const char* data, std::size_t size) {
    if (!m_file || std::fwrite(data, 1, size, m_file) != size) return false;
    m_size += static_cast<std::int64_t>(size);
    return true;
}

bool BlobStore::Writer::append(int fd) {
    if (!m_file || std::fflush(m_file) != 0) return false;
    const int out = ::fileno(m_file);
    loff_t from = 0;
    for (;;) {
        const ssize_t n = ::copy_file_range(fd, &from, out, nullptr, std::size_t(1) << 30, 0);
        if (n == 0) return true;
        if (n > 0) {
            m_size += n;
            continue;
        }
        if (errno == EINTR) continue;
        // Not between these files (another file system, an old kernel): copy by hand.
        if (from != 0 ||
            (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP))
            return false;
        break;
    }
    std::vector<char> buffer(std::size_t(1) << 20);
    ssize_t got = 0;
    while ((got = ::pread(fd, buffer.data(), buffer.size(), from)) > 0) {
        if (!write(buffer.data(), static_cast<std::size_t>(got))) return false;
        from += got;
    }
    return got == 0;
}

bool BlobStore::Writer::commit() {
    if (!m_file) return false;
    const bool ok = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (!ok) return false;
    std::error_code ec;
    std::filesystem::rename(m_partPath, m_path, ec);
    if (ec) return false;
    m_committed = true;
    return true;
}

std::filesystem::path BlobStore::pathOf(const std::string& name) const {
    if (name.size() != 32 || name.find_first_not_of("0123456789abcdef") != std::string::npos)
        return {};
    return m_dir / name;
}

void BlobStore::remove(const std::string& name) const {
    const auto path = pathOf(name);
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove(path, ec);
}
