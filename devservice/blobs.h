#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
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
        // Appends the whole file behind `fd` (read from its start) inside the kernel, without
        // passing the bytes through this process where the file system allows it.
        [[nodiscard]] bool append(int fd);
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

    // Path of a stored blob; empty for a name this store could not have made.
    [[nodiscard]] std::filesystem::path pathOf(const std::string& name) const;
    void remove(const std::string& name) const;

private:
    std::filesystem::path m_dir;
};
