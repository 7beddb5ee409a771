// Feeds arbitrary bytes to the ZIP reader as an archive: reads its directory, then every
// listed entry (up to a bound) with and without a password. Any crash, sanitizer report or
// exception other than the reader's own errors is a finding.
#include "zip/memory_transport.h"
#include "zip/remote_zip.h"

#include <QCoroTask>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

struct Run {
    std::shared_ptr<MemoryTransport> transport;
    std::unique_ptr<RemoteZip> zip;
    bool done = false;
};

// The in-memory transport never suspends, so the whole run completes inside this call.
QCoro::Task<void> drive(std::shared_ptr<Run> run, bool withPassword) {
    try {
        co_await run->zip->open(run->transport->archive.size());
    } catch (const PelloriaError&) {
        run->done = true;
        co_return;
    }
    int read = 0;
    const QList<ZipEntry> entries = run->zip->entries();
    for (const ZipEntry& entry : entries) {
        if (++read > 16) break;
        try {
            const QByteArray bytes = co_await run->zip->read(
                entry, withPassword ? std::optional<QString>(QStringLiteral("pw")) : std::nullopt);
            if (bytes.size() > 0x10000000) std::abort(); // the output limit was not kept
        } catch (const PelloriaError&) {
        }
    }
    run->done = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the server's behaviour and the password; the rest is the archive.
    const uint8_t mode = data[0];
    auto run = std::make_shared<Run>();
    run->transport = std::make_shared<MemoryTransport>(
        QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)));
    run->transport->ignoreRange = (mode & 1) != 0;
    run->zip = std::make_unique<RemoteZip>(
        []() -> QCoro::Task<QString> { co_return QStringLiteral("mem:"); }, run->transport);
    drive(run, (mode & 2) != 0);
    if (!run->done) std::abort(); // a suspended run would mean a wait the reader should not have
    return 0;
}
