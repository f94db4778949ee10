#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

// SHA-256 of a stream. A backup hashes its whole database while packing it and again
// while reading the package back; Qt's own SHA-256 manages about 80 MB/s, which made
// hashing the larger part of a backup's time. Where the processor has the SHA
// extensions they do the rounds (about twenty times faster); elsewhere a plain
// implementation does.
class Sha256
{
public:
    enum class Engine { Fastest, Portable };

    explicit Sha256(Engine engine = Engine::Fastest);
    ~Sha256();

    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // From here on addData() hands a copy of the bytes to a worker thread and returns at
    // once, so hashing a large file overlaps reading and writing it; result() waits for
    // the worker.
    void runInBackground();

    void addData(const char* data, qint64 size);
    void addData(QByteArrayView bytes) { addData(bytes.data(), bytes.size()); }
    // In the background the worker shares `chunk` instead of copying it; the caller
    // must not write into it afterwards (a fresh buffer per chunk).
    void addData(const QByteArray& chunk);
    // The 32-byte digest; the object must be reset() before it takes more data (and is
    // then back to hashing in the caller's thread).
    QByteArray result();
    void reset();

    // True when this processor runs the SHA extensions.
    static bool cpuExtensionsAvailable();

    static QByteArray hash(QByteArrayView bytes, Engine engine = Engine::Fastest);

private:
    struct Worker;

    void consume(const char* data, qint64 size);
    void compress(const unsigned char* blocks, qint64 count);
    void stopWorker();

    std::unique_ptr<Worker> m_worker;

    bool m_cpu = false;
    quint32 m_state[8];
    unsigned char m_buffer[64];
    int m_buffered = 0;
    quint64 m_length = 0;
};
