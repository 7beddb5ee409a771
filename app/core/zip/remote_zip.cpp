#include "zip/remote_zip.h"

#include "zip/zip_codec.h"
#include "zip/zip_format.h"

using namespace Qt::StringLiterals;

RemoteZip::RemoteZip(UrlSource urlSource, std::shared_ptr<RangeTransport> transport)
    : m_state(std::make_shared<State>()) {
    m_state->urlSource = std::move(urlSource);
    m_state->transport = std::move(transport);
}

QCoro::Task<void> RemoteZip::open(qint64 size) {
    return readDirectory(m_state, size);
}

QCoro::Task<QByteArray> RemoteZip::_range(qint64 start, qint64 end) {
    return fetch(m_state, start, end);
}

QCoro::Task<QByteArray> RemoteZip::read(ZipEntry entry, std::optional<QString> password) {
    return readEntry(m_state, std::move(entry), std::move(password), {}, nullptr);
}

QCoro::Task<void> RemoteZip::readTo(ZipEntry entry, std::optional<QString> password,
                                    Output output, RangeFlow* flow) {
    co_await readEntry(m_state, std::move(entry), std::move(password), std::move(output), flow);
}

QCoro::Task<QByteArray> RemoteZip::fetch(std::shared_ptr<State> s, qint64 start, qint64 end,
                                         RangeSink sink, RangeFlow* flow) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!s->url) s->url = co_await s->urlSource();
        const QString url = *s->url;
        RangeAnswer answer = co_await s->transport->get(url, start, end, sink, flow);
        switch (answer.status) {
        case 206:
            co_return std::move(answer.body);
        case 200: {
            if (sink) co_return QByteArray(); // the transport kept only the range
            // The server sent the whole file: keep the part that was asked for.
            const qint64 bodyEnd = answer.skipped + answer.body.size();
            if (start < answer.skipped || start > bodyEnd)
                throw ZipException(zip_format::damagedText());
            const qint64 length = std::min(end + 1, bodyEnd) - start;
            if (start == answer.skipped) {
                answer.body.truncate(length);
                co_return std::move(answer.body);
            }
            co_return answer.body.mid(start - answer.skipped, length);
        }
        case 401:
        case 403:
        case 410:
            // The address expired or was refused: the next attempt asks for a fresh one.
            s->url.reset();
            continue;
        default:
            throw ZipException(u"Download failed (error %1)"_s.arg(answer.status));
        }
    }
    throw ZipException(u"Couldn't read the file"_s);
}

QCoro::Task<void> RemoteZip::readDirectory(std::shared_ptr<State> s, qint64 size) {
    using namespace zip_format;
    s->size = size;
    if (size < kEndRecordSize) throw ZipException(u"This isn't a valid ZIP file"_s);

    const qint64 tailFrom = tailStart(size);
    const QByteArray tail = co_await fetch(s, tailFrom, size - 1);
    Directory dir = readEndRecord(tail);

    if (dir.zip64RecordOffset) {
        const quint64 at = *dir.zip64RecordOffset;
        // The size first: in an archive shorter than the record, size - 56 would wrap.
        if (size < kZip64RecordSize || at > static_cast<quint64>(size - kZip64RecordSize))
            throw ZipException(u"Damaged ZIP64 file"_s);
        const auto from = static_cast<qint64>(at);
        const QByteArray record = co_await fetch(s, from, from + kZip64RecordSize - 1);
        applyZip64Record(dir, record);
    }
    if (dir.size > kMaxDirectorySize)
        throw ZipException(u"This ZIP has too many files to list"_s);
    if (dir.size == 0) co_return;

    const auto dirSize = static_cast<qint64>(dir.size);
    if (dir.offset < static_cast<quint64>(tailFrom)) {
        const auto from = static_cast<qint64>(dir.offset);
        if (from + dirSize > size) throw ZipException(damagedText());
        const QByteArray bytes = co_await fetch(s, from, from + dirSize - 1);
        walkDirectory(bytes, dir.count, s->entries);
    } else {
        // The directory lies in the tail already held: no second request.
        const quint64 inTail = dir.offset - static_cast<quint64>(tailFrom);
        if (inTail > static_cast<quint64>(tail.size()) || dir.size > tail.size() - inTail)
            throw ZipException(damagedText());
        walkDirectory(QByteArrayView(tail).sliced(static_cast<qint64>(inTail), dirSize), dir.count,
                      s->entries);
    }
}

QCoro::Task<QByteArray> RemoteZip::readEntry(std::shared_ptr<State> s, ZipEntry entry,
                                             std::optional<QString> password, Output output,
                                             RangeFlow* flow) {
    using namespace zip_format;
    zip_codec::checkReadable(entry, password);
    // Offsets from the directory are checked against the archive before any request.
    const qint64 archiveSize = s->size;
    if (entry.offset < 0 || (archiveSize > 0 && entry.offset > archiveSize - kLocalHeaderSize))
        throw ZipException(damagedText());

    const QByteArray header = co_await fetch(s, entry.offset, entry.offset + kLocalHeaderSize - 1);
    const qint64 dataStart = dataOffset(header, entry.offset);
    // Checked before the decoder reserves the entry's output buffer.
    if (entry.compressedSize > 0 && archiveSize > 0 &&
        dataStart + entry.compressedSize > archiveSize)
        throw ZipException(damagedText());
    // The data is decrypted and inflated as it arrives: a large entry never sits in memory
    // in its compressed form, and the work overlaps the download.
    const auto decoder =
        std::make_shared<zip_codec::EntryDecoder>(entry, password, entry.compressedSize, output);
    if (entry.compressedSize > 0) {
        // A refused attempt delivers nothing to the sink, so a retry starts from scratch.
        // Built outside the co_await: GCC 12 destroys temporaries of an awaited call early.
        const RangeSink sink = [decoder](char* data, qint64 length) {
            decoder->feed(data, length);
        };
        co_await fetch(s, dataStart, dataStart + entry.compressedSize - 1, sink, flow);
        if (decoder->fed() != entry.compressedSize) throw ZipException(damagedText());
    }
    co_return decoder->finish();
}

namespace {

// Decrypts a whole buffer and keeps only its plain data.
QByteArray decryptAll(const ZipEntry& entry, QByteArray data,
                      const std::optional<QString>& password) {
    const auto decryptor =
        zip_codec::Decryptor::create(entry, password.value_or(QString()).toUtf8(), data.size());
    const auto [first, length] = decryptor->process(data.data(), data.size());
    decryptor->finish();
    return data.sliced(first, length);
}

} // namespace

QByteArray RemoteZip::_zipCrypto(const ZipEntry& entry, QByteArray data,
                                 const std::optional<QString>& password) {
    ZipEntry traditional = entry;
    traditional.aesStrength = 0;
    return decryptAll(traditional, std::move(data), password);
}

QByteArray RemoteZip::_aes(const ZipEntry& entry, QByteArray data,
                           const std::optional<QString>& password) {
    ZipEntry aes = entry;
    aes.aesStrength = std::max(entry.aesStrength, 1);
    return decryptAll(aes, std::move(data), password);
}

quint32 RemoteZip::_crc32(QByteArrayView bytes) {
    return zip_codec::crc32(bytes);
}

quint32 RemoteZip::_crcByte(quint32 crc, quint8 byte) {
    return zip_codec::crcByte(crc, byte);
}

const std::array<quint32, 256>& RemoteZip::_table() {
    return zip_codec::crcTable();
}
