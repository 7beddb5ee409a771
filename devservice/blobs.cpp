/*
 * Keeps blobs as files in one directory and offers several ways to fill them. Writer streams a new
 * blob into a ".part" file and publishes it by renaming; createEmpty makes a blob at once, which
 * RangeWriter can then open by name and fill in slices. copyRange works on descriptors the caller
 * has already opened. Lookups by name go through pathOf, and write errors come back as false.
 */
#include "blobs.h"

#include "crypto.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

// Build the store before any Writer is active on the same directory, since the sweep would delete
// that writer's ".part" file too. Committed blobs have no extension and are kept.
BlobStore::BlobStore(std::filesystem::path dir) : m_dir(std::move(dir)) {
    std::filesystem::create_directories(m_dir);
    // Leftovers of writes that never finished.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir))
        if (entry.path().extension() == ".part") std::filesystem::remove(entry.path());
}

BlobStore::Writer::Writer(const BlobStore& store) : m_name(crypto::randomHex(16)) {
    m_path = store.m_dir / m_name;
    // Both paths share a directory, so the rename in commit stays within one file system and needs
    // no copying.
    m_partPath = store.m_dir / (m_name + ".part");
    m_file = std::fopen(m_partPath.c_str(), "wb");
    if (!m_file) throw std::runtime_error("cannot create " + m_partPath.string());
    // setvbuf has to come before any other operation on the stream; the buffer is 1 MiB.
    std::setvbuf(m_file, nullptr, _IOFBF, 1 << 20);
}

BlobStore::Writer::~Writer() {
    if (m_file) std::fclose(m_file);
    if (!m_committed) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove(m_partPath, ec);
    }
}

// m_size grows only after a full write; on a short one, part of the data may already be in the
// stream.
bool BlobStore::Writer::write(const char* data, std::size_t size) {
    if (!m_file || std::fwrite(data, 1, size, m_file) != size) return false;
    m_size += static_cast<std::int64_t>(size);
    return true;
}

bool BlobStore::Writer::extendTo(std::int64_t size) {
    // Buffered bytes must reach the file before its length is changed beneath the stream. A size
    // below m_size is refused, so nothing written is cut off.
    if (!m_file || size < m_size || std::fflush(m_file) != 0) return false;
    if (::ftruncate(::fileno(m_file), static_cast<off_t>(size)) != 0) return false;
    // Moves the stream past the hole: after 10 bytes and extendTo(100), bytes 10 to 99 read as
    // zero and the next write starts at 100.
    if (std::fseek(m_file, 0, SEEK_END) != 0) return false;
    m_size = size;
    return true;
}

bool BlobStore::Writer::commit() {
    if (!m_file) return false;
    // fclose flushes the buffer, so a full disk may show up only here. The stream is gone even
    // when it fails, hence the reset before the check; the destructor then removes the ".part"
    // file.
    const bool ok = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (!ok) return false;
    std::error_code ec;
    std::filesystem::rename(m_partPath, m_path, ec);
    if (ec) return false;
    m_committed = true;
    return true;
}

namespace {
constexpr std::size_t kRangeBuffer = std::size_t(1) << 20;
}

BlobStore::RangeWriter::RangeWriter(const BlobStore& store, const std::string& name,
                                    std::int64_t offset, std::int64_t limit)
    : m_offset(offset), m_limit(limit), m_buffer(new char[kRangeBuffer]) {
    const auto path = store.pathOf(name);
    // Without O_CREAT the blob must already exist. A rejected name or a failed open leaves m_fd at
    // -1, and m_failed makes each later write return false.
    if (!path.empty()) m_fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    m_failed = m_fd < 0;
}

BlobStore::RangeWriter::~RangeWriter() {
    if (m_fd >= 0) ::close(m_fd);
}

bool BlobStore::RangeWriter::write(const char* data, std::size_t size) {
    // Data that would overrun the range is refused whole: with limit 100 and 90 bytes taken, 11
    // more fail, yet 10 still fit afterwards because m_failed is not set. size() counts buffered
    // bytes too.
    if (m_failed || std::int64_t(size) > m_limit - this->size()) return false;
    while (size > 0) {
        const std::size_t take = std::min(size, kRangeBuffer - m_used);
        std::memcpy(m_buffer.get() + m_used, data, take);
        m_used += take;
        data += take;
        size -= take;
        // Flushing as soon as the buffer fills leaves room for the next pass, so take is never
        // zero.
        if (m_used == kRangeBuffer && !flush()) return false;
    }
    return true;
}

bool BlobStore::RangeWriter::flush() {
    std::size_t done = 0;
    while (done < m_used) {
        // pwrite carries its own position, so writers on one blob share no file offset. At offset
        // 1000 with 500 bytes buffered, a write of 300 is followed by one of 200 at 1300.
        const ssize_t n = ::pwrite(m_fd, m_buffer.get() + done, m_used - done,
                                   static_cast<off_t>(m_offset + m_written + std::int64_t(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_failed = true;
            return false;
        }
        done += std::size_t(n);
    }
    m_written += std::int64_t(m_used);
    m_used = 0;
    return true;
}

bool BlobStore::RangeWriter::finish() {
    // The destructor closes without flushing, so bytes still in the buffer reach the blob only
    // through finish.
    if (m_failed || !flush()) return false;
    const bool ok = ::close(m_fd) == 0;
    m_fd = -1;
    return ok;
}

std::string BlobStore::createEmpty() const {
    const std::string name = crypto::randomHex(16);
    // O_EXCL makes a name that already exists fail rather than reuse another blob's file.
    const int fd = ::open((m_dir / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    ::close(fd);
    return name;
}

bool BlobStore::copyRange(int from, std::int64_t fromOffset, int to, std::int64_t toOffset,
                          std::int64_t length) {
    // copy_file_range advances in and out itself, so after a partial copy the loop below carries
    // on from the same point. The descriptors' own positions stay unchanged.
    loff_t in = fromOffset, out = toOffset;
    const loff_t end = fromOffset + length;
    while (in < end) {
        const ssize_t n = ::copy_file_range(from, &in, to, &out, std::size_t(end - in), 0);
        if (n > 0) continue;
        if (n == 0) return false; // the source is shorter than it should be
        if (errno == EINTR) continue;
        // Not between these files (another file system, an old kernel): copy by hand.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return false;
        break;
    }
    // When the kernel copied everything, end - in is 0: the buffer is empty and the loop is
    // skipped.
    std::vector<char> buffer(std::min<std::size_t>(kRangeBuffer, std::size_t(end - in)));
    while (in < end) {
        const ssize_t got =
            ::pread(from, buffer.data(), std::min<std::size_t>(buffer.size(), std::size_t(end - in)), in);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = ::pwrite(to, buffer.data() + put, std::size_t(got - put), out);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            put += n;
            out += n;
        }
        in += got;
    }
    return true;
}

std::filesystem::path BlobStore::pathOf(const std::string& name) const {
    // 32 lowercase hex digits leave no room for a separator or a dot, so the result stays inside
    // m_dir and cannot name a ".part" file. Whether the blob exists is not checked.
    if (name.size() != 32 || name.find_first_not_of("0123456789abcdef") != std::string::npos)
        return {};
    return m_dir / name;
}

void BlobStore::remove(const std::string& name) const {
    const auto path = pathOf(name);
    if (path.empty()) return;
    // A blob already gone or a failed removal is ignored without notice to the caller.
    std::error_code ec;
    std::filesystem::remove(path, ec);
}
