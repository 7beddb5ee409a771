#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

// File contents, each under a generated name in one folder. Nothing a caller sends ever
// becomes part of a path here: names are random hex made by this class.
class BlobStore {
public:
    explicit BlobStore(std::filesystem::path dir);

    // One new blob being written; it exists under its name only after commit().
    class Writer {
    public:
        explicit Writer(const BlobStore& store);
        ~Writer();
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;
        [[nodiscard]] bool write(const char* data, std::size_t size);
        // Grows the blob to `size` bytes with a hole after what was written (tests' huge files).
        [[nodiscard]] bool extendTo(std::int64_t size);
        // Flushes and publishes the blob; false when the disk refused.
        [[nodiscard]] bool commit();
        [[nodiscard]] const std::string& name() const { return m_name; }
        [[nodiscard]] std::int64_t size() const { return m_size; }

    private:
        std::string m_name;
        std::filesystem::path m_partPath;
        std::filesystem::path m_path;
        std::FILE* m_file = nullptr;
        std::int64_t m_size = 0;
        bool m_committed = false;
    };

    // Writes into a range of a stored blob, from `offset` on and never past `limit` bytes
    // of it, through a large buffer. Several may write one blob, each its own range.
    class RangeWriter {
    public:
        RangeWriter(const BlobStore& store, const std::string& name, std::int64_t offset,
                    std::int64_t limit);
        ~RangeWriter();
        RangeWriter(const RangeWriter&) = delete;
        RangeWriter& operator=(const RangeWriter&) = delete;
        // False when the disk refused or the bytes would go past the range.
        [[nodiscard]] bool write(const char* data, std::size_t size);
        [[nodiscard]] bool finish();
        [[nodiscard]] std::int64_t size() const { return m_written + std::int64_t(m_used); }

    private:
        [[nodiscard]] bool flush();
        int m_fd = -1;
        std::int64_t m_offset;
        std::int64_t m_limit;
        std::int64_t m_written = 0;
        std::unique_ptr<char[]> m_buffer;
        std::size_t m_used = 0;
        bool m_failed = false;
    };

    // A new, empty blob under a fresh name; empty when it could not be made.
    [[nodiscard]] std::string createEmpty() const;
    // Copies `length` bytes from `from` at `fromOffset` to `to` at `toOffset`, inside the
    // kernel where the file systems allow it; false when the source ends early or a write
    // fails.
    [[nodiscard]] static bool copyRange(int from, std::int64_t fromOffset, int to,
                                        std::int64_t toOffset, std::int64_t length);

    // Path of a stored blob; empty for a name this store could not have made.
    [[nodiscard]] std::filesystem::path pathOf(const std::string& name) const;
    void remove(const std::string& name) const;

private:
    std::filesystem::path m_dir;
};
