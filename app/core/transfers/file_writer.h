#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Writes a download's bytes to its file on a thread of its own. Storing bytes into the page
// cache costs about as much processor time as receiving them over TLS, so doing both on the
// event loop's thread caps a download, or several at once, at what one core can do. At most a
// few buffers wait at any time, so memory stays bounded whatever the file's size; a failed
// write is reported by the next write() or by close().
class BackgroundFileWriter {
public:
    explicit BackgroundFileWriter(const QString& path);
    // Waits for what is queued and closes the file.
    ~BackgroundFileWriter();
    BackgroundFileWriter(const BackgroundFileWriter&) = delete;
    BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

    [[nodiscard]] bool open(QIODevice::OpenMode mode);
    [[nodiscard]] bool isOpen() const { return m_file.isOpen(); }
    // Queues `bytes` (waiting while the queue is full) and hands back an empty buffer with
    // room to gather the next ones. False once any write has failed.
    [[nodiscard]] bool write(QByteArray& bytes);
    // Waits for every queued write and closes the file; false when any write failed or the
    // file could not be closed. Harmless on a file that is not open.
    [[nodiscard]] bool close();

private:
    void run();

    static constexpr int kDepth = 2;

    QFile m_file;
    std::mutex m_mutex;
    std::condition_variable m_work; // the thread waits here for buffers
    std::condition_variable m_room; // write() waits here for room in the queue
    std::deque<QByteArray> m_queue;
    int m_pending = 0; // queued or being written
    std::vector<QByteArray> m_spare;
    bool m_failed = false;
    bool m_closing = false;
    std::thread m_thread;
};
