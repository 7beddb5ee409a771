#include "zip/zip_codec.h"

#include "zip/big_buffer.h"
#include "zip/zip_errors.h"

#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <mutex>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace zip_codec {

namespace {

// Output is produced in slices that stay in the CPU cache for the CRC pass over them.
constexpr qint64 kSlice = 256 * 1024;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct MacFree {
    void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
};
struct MacCtxFree {
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

[[noreturn]] void cryptoFailure() {
    throw ZipException(damagedEntryText());
}

// Keystream of WinZip's AES-CTR: the counter is a little-endian 128-bit number that starts
// at 1 for the first block. OpenSSL's CTR mode counts big-endian, so the counter blocks are
// laid out here and encrypted in bulk with ECB; unused keystream carries over to the next
// chunk, which may start anywhere inside a block.
class AesCtr {
public:
    AesCtr(const unsigned char* key, int keyLength)
        : m_ctx(EVP_CIPHER_CTX_new()), m_counters(new unsigned char[kBytes]),
          m_stream(new unsigned char[kBytes]) {
        const EVP_CIPHER* cipher = keyLength == 16   ? EVP_aes_128_ecb()
                                   : keyLength == 24 ? EVP_aes_192_ecb()
                                                     : EVP_aes_256_ecb();
        if (!m_ctx || EVP_EncryptInit_ex(m_ctx.get(), cipher, nullptr, key, nullptr) != 1)
            cryptoFailure();
        EVP_CIPHER_CTX_set_padding(m_ctx.get(), 0);
    }

    void apply(unsigned char* data, qint64 n) {
        while (n > 0) {
            if (m_used == m_ready) refill();
            const qint64 take = std::min(n, m_ready - m_used);
            xorInto(data, m_stream.get() + m_used, take);
            m_used += take;
            data += take;
            n -= take;
        }
    }

private:
    static constexpr qint64 kBytes = 4096 * 16;

    // Eight bytes per step: a byte loop is not vectorised here and cost as much as the
    // whole inflate of the entry.
    static void xorInto(unsigned char* __restrict data, const unsigned char* __restrict ks,
                        qint64 n) {
        qint64 i = 0;
        for (; i + 8 <= n; i += 8) {
            quint64 a = 0;
            quint64 b = 0;
            std::memcpy(&a, data + i, 8);
            std::memcpy(&b, ks + i, 8);
            a ^= b;
            std::memcpy(data + i, &a, 8);
        }
        for (; i < n; ++i)
            data[i] ^= ks[i];
    }

    void refill() {
        for (qint64 b = 0; b < kBytes / 16; ++b) {
            if (++m_low == 0) ++m_high;
            unsigned char* c = m_counters.get() + b * 16;
            qToLittleEndian(m_low, c);
            qToLittleEndian(m_high, c + 8);
        }
        int length = 0;
        if (EVP_EncryptUpdate(m_ctx.get(), m_stream.get(), &length, m_counters.get(),
                              static_cast<int>(kBytes)) != 1)
            cryptoFailure();
        m_ready = kBytes;
        m_used = 0;
    }

    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> m_ctx;
    std::unique_ptr<unsigned char[]> m_counters;
    std::unique_ptr<unsigned char[]> m_stream;
    quint64 m_low = 0;
    quint64 m_high = 0;
    qint64 m_ready = 0;
    qint64 m_used = 0;
};

class HmacSha1 {
public:
    HmacSha1(const unsigned char* key, size_t keyLength) {
        m_mac.reset(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
        if (!m_mac) cryptoFailure();
        m_ctx.reset(EVP_MAC_CTX_new(m_mac.get()));
        char digest[] = "SHA1";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0),
                                     OSSL_PARAM_construct_end()};
        if (!m_ctx || EVP_MAC_init(m_ctx.get(), key, keyLength, params) != 1) cryptoFailure();
    }
    void update(const unsigned char* data, qint64 n) {
        if (EVP_MAC_update(m_ctx.get(), data, static_cast<size_t>(n)) != 1) cryptoFailure();
    }
    std::array<unsigned char, 20> final() {
        std::array<unsigned char, 20> out{};
        size_t length = 0;
        if (EVP_MAC_final(m_ctx.get(), out.data(), &length, out.size()) != 1 || length != 20)
            cryptoFailure();
        return out;
    }

private:
    std::unique_ptr<EVP_MAC, MacFree> m_mac;
    std::unique_ptr<EVP_MAC_CTX, MacCtxFree> m_ctx;
};

// Traditional PKWARE encryption: a 12-byte header whose last byte checks the password.
class ZipCryptoDecryptor : public Decryptor {
public:
    ZipCryptoDecryptor(const ZipEntry& entry, QByteArrayView password, qint64 total)
        : m_table(crcTable()), m_check((entry.flags & 0x8) ? static_cast<quint8>(entry.dosTime >> 8)
                                                           : static_cast<quint8>(entry.crc >> 24)) {
        if (total < 12) throw ZipException(damagedEntryText());
        for (const char c : password)
            update(static_cast<quint8>(c));
    }

    std::pair<qint64, qint64> process(char* chunk, qint64 length) override {
        auto* d = reinterpret_cast<quint8*>(chunk);
        // The keys live in locals: stores through the byte pointer could alias members and
        // would force a reload of every key for every byte.
        const std::array<quint32, 256>& table = m_table;
        quint32 k0 = m_k0;
        quint32 k1 = m_k1;
        quint32 k2 = m_k2;
        for (qint64 i = 0; i < length; ++i) {
            const quint32 t = (k2 | 2) & 0xFFFF;
            const auto plain = static_cast<quint8>(d[i] ^ ((t * (t ^ 1)) >> 8));
            d[i] = plain;
            k0 = (k0 >> 8) ^ table[(k0 ^ plain) & 0xFF];
            k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
            k2 = (k2 >> 8) ^ table[(k2 ^ (k1 >> 24)) & 0xFF];
        }
        m_k0 = k0;
        m_k1 = k1;
        m_k2 = k2;
        const qint64 start = m_position;
        m_position += length;
        if (start <= 11 && m_position > 11 && d[11 - start] != m_check) throw WrongPassword();
        const qint64 first = std::clamp<qint64>(12 - start, 0, length);
        return {first, length - first};
    }

    qint64 overhead() const override { return 12; }

private:
    void update(quint8 b) {
        m_k0 = (m_k0 >> 8) ^ m_table[(m_k0 ^ b) & 0xFF];
        m_k1 = (m_k1 + (m_k0 & 0xFF)) * 134775813u + 1;
        m_k2 = (m_k2 >> 8) ^ m_table[(m_k2 ^ (m_k1 >> 24)) & 0xFF];
    }

    const std::array<quint32, 256>& m_table;
    const quint8 m_check;
    quint32 m_k0 = 0x12345678u;
    quint32 m_k1 = 0x23456789u;
    quint32 m_k2 = 0x34567890u;
    qint64 m_position = 0;
};

// WinZip AES (AE-1, AE-2): salt and verifier first, the authentication code of the
// ciphertext in the last 10 bytes. Each chunk goes through the MAC before it is decrypted
// over itself; a mismatch found at the end discards everything.
class AesDecryptor : public Decryptor {
public:
    AesDecryptor(const ZipEntry& entry, QByteArrayView password, qint64 total)
        : m_password(password.toByteArray()),
          m_keyLength(8 + 8 * std::clamp(entry.aesStrength, 1, 3)), m_saltLength(m_keyLength / 2),
          m_total(total) {
        if (total < m_saltLength + 12) throw ZipException(damagedEntryText());
    }

    std::pair<qint64, qint64> process(char* chunk, qint64 length) override {
        auto* d = reinterpret_cast<unsigned char*>(chunk);
        const qint64 headerLength = m_saltLength + 2;
        const qint64 codeStart = m_total - 10;
        const qint64 start = m_position;
        const qint64 end = start + length;
        m_position = end;
        // Salt and verifier, possibly spread over several chunks.
        if (start < headerLength) {
            const qint64 n = std::min(end, headerLength) - start;
            m_header.append(chunk, n);
            if (m_header.size() == headerLength) begin();
        }
        const qint64 from = std::max(start, headerLength);
        const qint64 to = std::min(end, codeStart);
        if (end > codeStart) {
            const qint64 c = std::max(start, codeStart);
            m_code.append(chunk + (c - start), end - c);
        }
        if (to <= from) return {0, 0};
        m_mac->update(d + (from - start), to - from);
        m_ctr->apply(d + (from - start), to - from);
        return {from - start, to - from};
    }

    void finish() override {
        if (!m_mac || m_code.size() != 10) throw ZipException(damagedEntryText());
        const std::array<unsigned char, 20> code = m_mac->final();
        if (CRYPTO_memcmp(code.data(), m_code.constData(), 10) != 0) throw WrongPassword();
    }

    qint64 overhead() const override { return m_saltLength + 12; }

private:
    void begin() {
        std::array<unsigned char, 2 * 32 + 2> derived{};
        const auto* salt = reinterpret_cast<const unsigned char*>(m_header.constData());
        if (PKCS5_PBKDF2_HMAC_SHA1(m_password.constData(), static_cast<int>(m_password.size()),
                                   salt, m_saltLength, 1000, 2 * m_keyLength + 2,
                                   derived.data()) != 1)
            cryptoFailure();
        const auto* verifier = salt + m_saltLength;
        if (derived[2 * m_keyLength] != verifier[0] || derived[2 * m_keyLength + 1] != verifier[1])
            throw WrongPassword();
        m_mac = std::make_unique<HmacSha1>(derived.data() + m_keyLength,
                                           static_cast<size_t>(m_keyLength));
        m_ctr = std::make_unique<AesCtr>(derived.data(), m_keyLength);
        OPENSSL_cleanse(derived.data(), derived.size());
    }

    QByteArray m_password;
    const int m_keyLength;
    const int m_saltLength;
    const qint64 m_total;
    qint64 m_position = 0;
    QByteArray m_header;
    QByteArray m_code;
    std::unique_ptr<HmacSha1> m_mac;
    std::unique_ptr<AesCtr> m_ctr;
};

} // namespace

QString damagedEntryText() {
    return u"Damaged file inside the ZIP"_s;
}
QString tooBigText() {
    return u"This file is too big to open inside the ZIP"_s;
}

const std::array<quint32, 256>& crcTable() {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

quint32 crc32(QByteArrayView bytes) {
    return crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(bytes.data()),
                           static_cast<uint64_t>(bytes.size()));
}

std::unique_ptr<Decryptor> Decryptor::create(const ZipEntry& entry, QByteArrayView password,
                                             qint64 total) {
    if (entry.aesStrength < 1) return std::make_unique<ZipCryptoDecryptor>(entry, password, total);
    return std::make_unique<AesDecryptor>(entry, password, total);
}

namespace {
std::atomic<qint64> g_peakAhead{0};
} // namespace

qint64 peakDecryptAhead() {
    return g_peakAhead.load();
}

void resetPeakDecryptAhead() {
    g_peakAhead = 0;
}

// Decrypts on a second thread, ahead of the inflate that takes its output: on a large
// encrypted entry the two take about as long as each other, and one thread doing both leaves
// a core idle while the bytes wait. Chunks are copied in, gathered into jobs of a fixed size
// (a network hands over small pieces) and come back decrypted in order. At most kDepth jobs
// are in flight, so memory stays bounded whatever the entry's size.
class EntryDecoder::DecryptAhead {
public:
    struct Job {
        std::vector<char> bytes;
        qint64 first = 0; // the plain data within bytes, as the decryptor reported it
        qint64 length = 0;
        std::exception_ptr error;
        bool done = false;
    };

    explicit DecryptAhead(Decryptor& decryptor)
        : m_decryptor(decryptor), m_thread([this] { run(); }) {}

    ~DecryptAhead() {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    DecryptAhead(const DecryptAhead&) = delete;
    DecryptAhead& operator=(const DecryptAhead&) = delete;

    // Copies the chunk in; hands every job that has come back decrypted to `consume`, and
    // waits for the oldest one while too many are in flight.
    template <typename Consume> void feed(const char* data, qint64 length, Consume&& consume) {
        while (length > 0) {
            if (m_gathering.capacity() < static_cast<size_t>(kJob)) m_gathering.reserve(kJob);
            const qint64 take = std::min(length, kJob - qint64(m_gathering.size()));
            m_gathering.insert(m_gathering.end(), data, data + take);
            held(take);
            data += take;
            length -= take;
            if (qint64(m_gathering.size()) == kJob) submit(consume);
        }
        while (auto job = next(false))
            hand(std::move(*job), consume);
    }

    // Sends what is gathered and waits for every job.
    template <typename Consume> void drain(Consume&& consume) {
        if (!m_gathering.empty()) submit(consume);
        while (auto job = next(true))
            hand(std::move(*job), consume);
    }

private:
    static constexpr qint64 kJob = 512 * 1024;
    static constexpr size_t kDepth = 6;
    // The jobs in flight and the one being gathered.
    static_assert(qint64(kDepth + 1) * kJob == kDecryptAheadBound);

    template <typename Consume> void submit(Consume& consume) {
        for (;;) {
            {
                const std::lock_guard lock(m_mutex);
                if (m_jobs.size() < kDepth) {
                    Job job;
                    job.bytes = std::move(m_gathering);
                    m_jobs.push_back(std::move(job));
                    break;
                }
            }
            if (auto job = next(true)) hand(std::move(*job), consume);
        }
        m_gathering = takeSpare();
        m_wake.notify_all();
    }

    // The oldest job once decrypted; with `wait`, waits for it. Nothing when none is left
    // (or, without `wait`, when the oldest is still being worked on).
    std::optional<Job> next(bool wait) {
        std::unique_lock lock(m_mutex);
        if (wait) m_done.wait(lock, [this] { return m_jobs.empty() || m_jobs.front().done; });
        if (m_jobs.empty() || !m_jobs.front().done) return std::nullopt;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        --m_decrypted;
        return job;
    }

    template <typename Consume> void hand(Job job, Consume& consume) {
        held(-qint64(job.bytes.size()));
        if (job.error) std::rethrow_exception(job.error);
        consume(job.bytes.data() + job.first, job.length);
        job.bytes.clear();
        const std::lock_guard lock(m_mutex);
        m_spare.push_back(std::move(job.bytes));
    }

    std::vector<char> takeSpare() {
        const std::lock_guard lock(m_mutex);
        if (m_spare.empty()) return {};
        std::vector<char> bytes = std::move(m_spare.back());
        m_spare.pop_back();
        return bytes;
    }

    void run() {
        bool failed = false;
        for (;;) {
            Job* job = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || m_decrypted < m_jobs.size(); });
                if (m_stop) return;
                // Elements of a deque keep their address while others are added at the back
                // or taken from the front, so the job can be worked on outside the lock.
                job = &m_jobs[m_decrypted];
            }
            if (failed) {
                job->error = std::make_exception_ptr(ZipException(damagedEntryText()));
            } else {
                try {
                    const auto [first, n] =
                        m_decryptor.process(job->bytes.data(), qint64(job->bytes.size()));
                    job->first = first;
                    job->length = n;
                } catch (...) {
                    // The decryptor's state is lost: nothing after this can be read either.
                    job->error = std::current_exception();
                    failed = true;
                }
            }
            {
                const std::lock_guard lock(m_mutex);
                job->done = true;
                ++m_decrypted;
            }
            m_done.notify_all();
        }
    }

    // Counts the bytes copied in and not yet handed on, for the peak of every read.
    void held(qint64 change) {
        m_held += change;
        qint64 peak = g_peakAhead.load();
        while (m_held > peak && !g_peakAhead.compare_exchange_weak(peak, m_held)) {
        }
    }

    Decryptor& m_decryptor;
    qint64 m_held = 0;
    std::vector<char> m_gathering;
    std::mutex m_mutex;
    std::condition_variable m_wake; // the worker waits here for jobs
    std::condition_variable m_done; // the caller waits here for results
    std::deque<Job> m_jobs;
    size_t m_decrypted = 0; // the jobs at the front of the queue that are done
    std::vector<std::vector<char>> m_spare;
    bool m_stop = false;
    std::thread m_thread; // last: it starts running in the constructor
};

// Raw DEFLATE through ISA-L, about two and a half times as fast as zlib here. It keeps the
// window of past output in its own state, so each call may write to a fresh buffer.
struct EntryDecoder::Inflater {
    inflate_state state{};
    bool ended = false;
    Inflater() {
        isal_inflate_init(&state);
        state.crc_flag = ISAL_DEFLATE;
    }
};

// Below this, an entry decrypts on the calling thread: a second thread would not pay for
// itself. The fuzzer lowers it, so that small inputs reach the second thread too.
#ifndef PELLORIA_DECRYPT_AHEAD_FROM
#define PELLORIA_DECRYPT_AHEAD_FROM (2 * 1024 * 1024)
#endif
constexpr qint64 kDecryptAheadFrom = PELLORIA_DECRYPT_AHEAD_FROM;

// One byte over the limit tells "too big" from "exactly the limit".
constexpr qint64 kOutputLimit = kMaxEntrySize + 1;

EntryDecoder::EntryDecoder(const ZipEntry& entry, const std::optional<QString>& password,
                           qint64 total, Output output)
    : m_entry(entry), m_total(total), m_output(std::move(output)) {
    qint64 plain = total;
    if (entry.encrypted()) {
        m_decryptor = Decryptor::create(entry, password.value_or(QString()).toUtf8(), total);
        plain -= m_decryptor->overhead();
    }
    if (entry.method == 8) m_inflater = std::make_unique<Inflater>();
    if (m_decryptor && total >= kDecryptAheadFrom)
        m_ahead = std::make_unique<DecryptAhead>(*m_decryptor);
    if (m_output) {
        // Stored data passes straight through; inflate writes one slice at a time.
        if (m_inflater) m_out.resize(kSlice);
        return;
    }
    qint64 capacity = plain;
    if (m_inflater) {
        // DEFLATE never exceeds 1032:1, so a huge declared size in a damaged directory
        // cannot make this allocate more than the data can fill.
        const qint64 bound = std::min(plain * 1032 + 1024, kOutputLimit);
        capacity = std::clamp<qint64>(entry.size + 64, 64, bound);
    }
    m_out.resize(capacity);
    preferHugePages(m_out);
}

EntryDecoder::~EntryDecoder() = default;

void EntryDecoder::damaged() const {
    if (m_entry.encrypted()) throw WrongPassword();
    throw ZipException(damagedEntryText());
}

bool EntryDecoder::grow() {
    if (m_out.size() >= kOutputLimit) {
        capReached();
        return false;
    }
    m_out.resize(std::min(std::max<qint64>(m_out.size() * 2, 64 * 1024), kOutputLimit));
    preferHugePages(m_out);
    return true;
}

void EntryDecoder::capReached() {
    // Only an authentication code can tell a sound entry that is too big from a damaged
    // one or a wrong password; without one the cap is the answer.
    if (!m_decryptor || m_entry.aesStrength < 1) throw ZipException(tooBigText());
    m_capped = true;
    m_out = QByteArray();
}

void EntryDecoder::feed(char* chunk, qint64 length) {
    length = std::min(length, m_total - m_fed); // bytes past the stored length are not the entry's
    if (length <= 0) return;
    m_fed += length;
    if (m_ahead) {
        m_ahead->feed(chunk, length, [this](const char* plain, qint64 n) { consume(plain, n); });
        return;
    }
    if (m_decryptor) {
        const auto [first, n] = m_decryptor->process(chunk, length);
        consume(chunk + first, n);
        return;
    }
    consume(chunk, length);
}

void EntryDecoder::consume(const char* plain, qint64 plainLength) {
    if (plainLength == 0 || m_capped) return;
    if (m_inflater) {
        inflateSome(plain, plainLength);
        return;
    }
    if (m_output) {
        produced(plain, plainLength);
        return;
    }
    // Stored: the total is known, so the buffer already has room.
    if (m_produced + plainLength > m_out.size()) throw ZipException(damagedEntryText());
    std::memcpy(m_out.data() + m_produced, plain, static_cast<size_t>(plainLength));
    produced(m_out.constData() + m_produced, plainLength);
}

void EntryDecoder::produced(const char* data, qint64 length) {
    if (length <= 0) return;
    m_crc = crc32_gzip_refl(m_crc, reinterpret_cast<const unsigned char*>(data),
                            static_cast<uint64_t>(length));
    m_produced += length;
    if (m_produced > kMaxEntrySize) {
        capReached();
        return;
    }
    if (m_output) m_output(data, length);
}

void EntryDecoder::inflateSome(const char* data, qint64 length) {
    inflate_state& st = m_inflater->state;
    if (m_inflater->ended) return; // bytes after the end of the stream are ignored
    st.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(data));
    st.avail_in = static_cast<uint32_t>(length);
    do {
        // Gathering: the next slice of the whole buffer. Passing on: the one slice again.
        const qint64 at = m_output ? 0 : m_produced;
        if (!m_output && at == m_out.size() && !grow()) return;
        char* slice = m_out.data() + at;
        st.next_out = reinterpret_cast<uint8_t*>(slice);
        st.avail_out = static_cast<uint32_t>(std::min(m_out.size() - at, kSlice));
        const uint32_t room = st.avail_out;
        const int ret = isal_inflate(&st);
        produced(slice, room - st.avail_out);
        if (m_capped) return;
        if (st.block_state == ISAL_BLOCK_FINISH) {
            m_inflater->ended = true;
            return;
        }
        if (ret != ISAL_DECOMP_OK) damaged();
    } while (st.avail_in > 0 || st.avail_out == 0);
}

QByteArray EntryDecoder::finish() {
    if (m_fed != m_total) throw ZipException(damagedEntryText());
    if (m_ahead) {
        m_ahead->drain([this](const char* plain, qint64 n) { consume(plain, n); });
        m_ahead.reset();
    }
    if (m_decryptor) m_decryptor->finish();
    if (m_capped) throw ZipException(tooBigText());
    if (m_inflater && !m_inflater->ended) {
        // The inflater may hold the last bits of the stream without having decoded them.
        static const char none = 0;
        inflateSome(&none, 0);
        if (m_capped) throw ZipException(tooBigText());
        if (!m_inflater->ended) damaged(); // the stream was cut short
    }
    if (m_entry.crc != 0 && m_crc != m_entry.crc) damaged();
    if (m_output) return {};
    m_out.truncate(m_produced);
    return std::move(m_out);
}

void checkReadable(const ZipEntry& entry, const std::optional<QString>& password) {
    if (entry.method != 0 && entry.method != 8)
        throw ZipException(u"This file uses a compression type the app can't open"_s);
    if (entry.size < 0 || entry.size > kMaxEntrySize || entry.compressedSize < 0 ||
        entry.compressedSize > kMaxEntrySize)
        throw ZipException(tooBigText());
    if (entry.encrypted() && (!password || password->isEmpty())) throw WrongPassword();
}

QByteArray decode(const ZipEntry& entry, QByteArray data, const std::optional<QString>& password) {
    EntryDecoder decoder(entry, password, data.size());
    decoder.feed(data.data(), data.size());
    return decoder.finish();
}

} // namespace zip_codec
