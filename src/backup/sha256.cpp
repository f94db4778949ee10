/*
 * Computes SHA-256 over data that arrives in pieces: addData() passes bytes to consume(), which
 * cuts them into 64-byte blocks for compress(), and that picks the processor's SHA instructions or
 * the plain code. After runInBackground() the chunks go through a bounded queue to a worker
 * thread, which calls consume() instead. The hash state has no lock of its own: while a worker
 * exists only its thread touches that state, and result() and reset() join it before they go on.
 */
#include "backup/sha256.h"

#include <QtEndian>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORVANE_SHA_X86 1
#endif

namespace {

constexpr quint32 kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Aligned to 16 bytes because compressCpu() reads four constants at a time with _mm_load_si128,
// which requires it.
alignas(16) constexpr quint32 kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must lie between 1 and 31: for 0 the left shift would be by the full width of 32, which is
// undefined.
inline quint32 rotr(quint32 x, int n)
{
    return (x >> n) | (x << (32 - n));
}

void compressPortable(quint32* state, const unsigned char* block, qint64 count)
{
    quint32 w[64];
    for (; count > 0; --count, block += 64) {
        for (int i = 0; i < 16; ++i)
            w[i] = qFromBigEndian<quint32>(block + 4 * i);
        // Each word needs those 2, 7, 15 and 16 places back, so the schedule is filled in
        // ascending order. The unsigned sums wrap modulo 2^32, as the algorithm requires.
        for (int i = 16; i < 64; ++i) {
            const quint32 s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const quint32 s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        quint32 a = state[0], b = state[1], c = state[2], d = state[3];
        quint32 e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            const quint32 t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
            const quint32 t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The order matters: each word is copied on before it is overwritten, and t1 and t2
            // were taken from the old values.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#ifdef ORVANE_SHA_X86
// The SHA extensions keep the eight working words in two registers ordered ABEF and
// CDGH; each sha256rnds2 runs two rounds, and msg1/msg2 extend the message schedule four
// words at a time.
__attribute__((target("sha,sse4.1"))) void compressCpu(quint32* state, const unsigned char* block,
                                                        qint64 count)
{
    // Reverses the bytes within each 32-bit word, since the message is big-endian and the
    // processor little-endian.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    // Read from the highest lane down, the state loads as d c b a and h g f e. Swapping within
    // pairs gives c d a b, reversing gives e f g h; the byte shift then joins a b with e f, and
    // the blend c d with g h.
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; count > 0; --count, block += 64) {
        const __m128i abefStart = abef;
        const __m128i cdghStart = cdgh;
        __m128i w[4];
        for (int g = 0; g < 16; ++g) {
            __m128i words;
            if (g < 4) {
                words = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * g)),
                                         byteSwap);
            } else {
                // w[t] from w[t-16..t-13] (msg1), w[t-7..t-4] and w[t-2], w[t-1] (msg2).
                const __m128i older = w[g % 4];          // t-16 .. t-13
                const __m128i next = w[(g + 1) % 4];     // t-12 .. t-9
                const __m128i previous = w[(g + 2) % 4]; // t-8 .. t-5
                const __m128i last = w[(g + 3) % 4];     // t-4 .. t-1
                words = _mm_sha256msg1_epu32(older, next);
                words = _mm_add_epi32(words, _mm_alignr_epi8(last, previous, 4));
                words = _mm_sha256msg2_epu32(words, last);
            }
            // w is a ring of the last 16 schedule words, and each group overwrites the oldest
            // four. For g = 5, slot 1 held words 4 to 7 and now takes 20 to 23.
            w[g % 4] = words;
            __m128i message =
                _mm_add_epi32(words, _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * g)));
            // The instruction returns the new ABEF, while the old ABEF serves as the new CDGH. The
            // two variables therefore trade roles here, and the second call below trades them
            // back.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            // Only the low two lanes are read as round input, so the upper two words move down for
            // the second pair of rounds.
            message = _mm_shuffle_epi32(message, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
        }
        abef = _mm_add_epi32(abef, abefStart);
        cdgh = _mm_add_epi32(cdgh, cdghStart);
    }

    // Undoes the reordering done before the loop, so m_state holds a to h in plain order again, as
    // result() reads it.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}
#endif

} // namespace

bool Sha256::cpuExtensionsAvailable()
{
#ifdef ORVANE_SHA_X86
    // Tested once, on first use. compressCpu() is compiled for both features whatever the rest of
    // the build targets, so it must not be called where either is absent.
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1");
    }();
    return available;
#else
    return false;
#endif
}

struct Sha256::Worker
{
    // A few MB in flight at most: the reader waits rather than piling up a whole file.
    static constexpr size_t kMaxQueued = 16;

    std::mutex mutex;
    // Serves both directions: the worker waits on it for a chunk or for closing, addData() for
    // room in the queue.
    std::condition_variable changed;
    std::deque<QByteArray> queue;
    bool closing = false;
    std::thread thread;
};

Sha256::Sha256(Engine engine)
    : m_cpu(engine == Engine::Fastest && cpuExtensionsAvailable())
{
    reset();
}

Sha256::~Sha256()
{
    // The worker's thread uses this object's members, so it has to be joined before they are
    // destroyed.
    stopWorker();
}

void Sha256::runInBackground()
{
    if (m_worker)
        return;
    m_worker = std::make_unique<Worker>();
    Worker* w = m_worker.get();
    w->thread = std::thread([this, w] {
        for (;;) {
            // Lives for one pass only, so its share of the buffer is dropped once hashed;
            // BufferRing in zipstore.cpp reuses a buffer only when nobody else shares it.
            QByteArray chunk;
            {
                std::unique_lock<std::mutex> lock(w->mutex);
                w->changed.wait(lock, [w] { return !w->queue.empty() || w->closing; });
                // The queue is tested rather than closing, so chunks still waiting at shutdown are
                // hashed before the thread ends and the digest covers them.
                if (w->queue.empty())
                    return;
                chunk = std::move(w->queue.front());
                w->queue.pop_front();
            }
            w->changed.notify_all();
            consume(chunk.constData(), chunk.size());
        }
    });
}

void Sha256::stopWorker()
{
    if (!m_worker)
        return;
    {
        std::lock_guard<std::mutex> lock(m_worker->mutex);
        m_worker->closing = true;
    }
    m_worker->changed.notify_all();
    m_worker->thread.join();
    m_worker.reset();
}

void Sha256::reset()
{
    // Comes first, as a running worker would go on changing the state that is set below.
    stopWorker();
    std::memcpy(m_state, kInitial, sizeof m_state);
    m_buffered = 0;
    m_length = 0;
}

void Sha256::compress(const unsigned char* blocks, qint64 count)
{
#ifdef ORVANE_SHA_X86
    if (m_cpu) {
        compressCpu(m_state, blocks, count);
        return;
    }
#endif
    compressPortable(m_state, blocks, count);
}

void Sha256::addData(const char* data, qint64 size)
{
    if (size <= 0)
        return;
    if (m_worker) {
        addData(QByteArray(data, size));
        return;
    }
    consume(data, size);
}

void Sha256::addData(const QByteArray& chunk)
{
    if (chunk.isEmpty())
        return;
    if (!m_worker) {
        consume(chunk.constData(), chunk.size());
        return;
    }
    {
        std::unique_lock<std::mutex> lock(m_worker->mutex);
        // Blocks the caller while 16 chunks are waiting, until the worker takes one.
        m_worker->changed.wait(lock, [this] { return m_worker->queue.size() < Worker::kMaxQueued; });
        m_worker->queue.push_back(chunk);
    }
    m_worker->changed.notify_all();
}

// Tops up a partly filled block first, then hashes whole blocks straight from the input and keeps
// the rest for the next call. With 10 bytes buffered and 200 coming in, 54 complete the first
// block, 128 go through as two blocks and 18 stay in m_buffer. On return m_buffered is always
// below 64.
void Sha256::consume(const char* data, qint64 size)
{
    auto* in = reinterpret_cast<const unsigned char*>(data);
    m_length += quint64(size);
    if (m_buffered > 0) {
        const int take = int(qMin<qint64>(64 - m_buffered, size));
        std::memcpy(m_buffer + m_buffered, in, size_t(take));
        m_buffered += take;
        in += take;
        size -= take;
        if (m_buffered < 64)
            return;
        compress(m_buffer, 1);
        m_buffered = 0;
    }
    const qint64 whole = size / 64;
    if (whole > 0) {
        compress(in, whole);
        in += whole * 64;
        size -= whole * 64;
    }
    if (size > 0) {
        std::memcpy(m_buffer, in, size_t(size));
        m_buffered = int(size);
    }
}

QByteArray Sha256::result()
{
    stopWorker();
    const quint64 bits = m_length * 8;
    unsigned char tail[128] = {};
    std::memcpy(tail, m_buffer, size_t(m_buffered));
    tail[m_buffered] = 0x80;
    // The 0x80 byte and the 8-byte bit count must fit behind the buffered bytes. With 55 buffered
    // they fill one block exactly (55 + 1 + 8 = 64); with 56 a second block is needed and the
    // count goes to bytes 120 to 127. The zeros between come from the initialised array.
    const int blocks = m_buffered + 1 + 8 <= 64 ? 1 : 2;
    qToBigEndian(bits, tail + 64 * blocks - 8);
    compress(tail, blocks);
    m_buffered = 0;

    QByteArray digest(32, Qt::Uninitialized);
    for (int i = 0; i < 8; ++i)
        qToBigEndian(m_state[i], digest.data() + 4 * i);
    return digest;
}

QByteArray Sha256::hash(QByteArrayView bytes, Engine engine)
{
    Sha256 sha(engine);
    sha.addData(bytes);
    return sha.result();
}

#undef ORVANE_SHA_X86
