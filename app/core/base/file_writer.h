#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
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
    // Whether write() would queue at once, without waiting for the disk.
    [[nodiscard]] bool hasRoom();
    // Called on the writer's thread each time a queued buffer has been written (room came
    // free); an empty function stops it. Once this returns the old function is not called.
    void onRoom(std::function<void()> callback);

    // The most bytes any one writer held in its queue since the last reset: the bound on
    // what a download keeps in memory however slow its disk.
    [[nodiscard]] static qint64 peakQueued();
    static void resetPeakQueued();
    // Tests: every write waits this long first, as a slow or busy disk would.
    static void setWriteDelay(std::chrono::milliseconds delay);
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
    qint64 m_queuedBytes = 0;
    std::function<void()> m_onRoom;
    std::vector<QByteArray> m_spare;
    bool m_failed = false;
    bool m_closing = false;
    std::thread m_thread;
};
