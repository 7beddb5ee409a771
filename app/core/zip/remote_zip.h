#pragma once

#include "zip/range_transport.h"
#include "zip/zip_entry.h"
#include "zip/zip_errors.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>

// Lists and extracts the entries of a ZIP archive that lives behind a download address,
// fetching only the tail, the central directory and the entries asked for, each by one
// ranged GET. The address comes from `urlSource` and is asked for again when the server
// refuses it (401, 403, 410), because download addresses expire.
//
// The parsing and decoding are the pure functions of zip_format and zip_codec; this class
// adds the fetching. Its state lives in a shared block that every running operation holds,
// so that the owner (a screen) may drop the reader while a request is still under way.
class RemoteZip {
public:
    using UrlSource = std::function<QCoro::Task<QString>()>;

    // Over HTTPS (defined with the HTTPS transport).
    explicit RemoteZip(UrlSource urlSource);
    RemoteZip(UrlSource urlSource, std::shared_ptr<RangeTransport> transport);
    RemoteZip(const RemoteZip&) = delete;
    RemoteZip& operator=(const RemoteZip&) = delete;

    // The directory, in central-directory order. `open` appends and never clears it.
    [[nodiscard]] QList<ZipEntry>& entries() { return m_state->entries; }
    [[nodiscard]] const QList<ZipEntry>& entries() const { return m_state->entries; }
    // The archive size given to the last `open`.
    [[nodiscard]] qint64 size() const { return m_state->size; }
    // The download address in use; absent at first and after a refusal.
    [[nodiscard]] const std::optional<QString>& url() const { return m_state->url; }

    // Reads the directory of an archive of `size` bytes into `entries`.
    [[nodiscard]] QCoro::Task<void> open(qint64 size);
    // The archive's bytes start..end, both inclusive.
    [[nodiscard]] QCoro::Task<QByteArray> _range(qint64 start, qint64 end);
    // The content of one entry, decrypted with `password` when it is encrypted.
    [[nodiscard]] QCoro::Task<QByteArray> read(ZipEntry entry, std::optional<QString> password);
    // The same content handed to `output` as it is made, so that memory stays small whatever
    // the entry's size; completes once every check has passed. On a failure the output may
    // have received part of the content, which must then be thrown away. An output slower
    // than the network (a disk) gives a `flow`: receiving then pauses while it has no room,
    // so that what the read holds stays within a fixed bound.
    using Output = std::function<void(const char* data, qint64 length)>;
    [[nodiscard]] QCoro::Task<void> readTo(ZipEntry entry, std::optional<QString> password,
                                           Output output, RangeFlow* flow = nullptr);

    // The decoding steps, reachable on their own.
    [[nodiscard]] static QByteArray _zipCrypto(const ZipEntry& entry, QByteArray data,
                                               const std::optional<QString>& password);
    [[nodiscard]] static QByteArray _aes(const ZipEntry& entry, QByteArray data,
                                         const std::optional<QString>& password);
    [[nodiscard]] static quint32 _crc32(QByteArrayView bytes);
    [[nodiscard]] static quint32 _crcByte(quint32 crc, quint8 byte);
    [[nodiscard]] static const std::array<quint32, 256>& _table();

private:
    struct State {
        UrlSource urlSource;
        std::shared_ptr<RangeTransport> transport;
        std::optional<QString> url;
        qint64 size = 0;
        QList<ZipEntry> entries;
    };
    static QCoro::Task<QByteArray> fetch(std::shared_ptr<State> state, qint64 start, qint64 end,
                                         RangeSink sink = {}, RangeFlow* flow = nullptr);
    static QCoro::Task<void> readDirectory(std::shared_ptr<State> state, qint64 size);
    static QCoro::Task<QByteArray> readEntry(std::shared_ptr<State> state, ZipEntry entry,
                                             std::optional<QString> password, Output output,
                                             RangeFlow* flow);

    std::shared_ptr<State> m_state;
};
