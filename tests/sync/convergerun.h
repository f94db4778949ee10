#pragma once

// Two tills of one business, each a convergedevice process with its own data folder, work
// against one stand-in while the stand-in drops and repeats requests, then sync until both
// have nothing left to send and hold the same documents, stock, balances and dues. Shared
// by the convergence test and its benchmark.

#include "cloud/apiclient.h"
#include "support/cloudstandin.h"
#include "support/testenvironment.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>

#include <memory>

namespace ConvergeRun {

// One till process and the lines it answered.
class TillProcess
{
public:
    TillProcess(const QString& program, const QString& name)
        : m_name(name)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setProgram(program);
    }
    ~TillProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.write("quit\n");
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(30000))
                m_process.kill();
        }
    }

    bool start(const QStringList& args, QString* error)
    {
        // The till's own log goes to this process's error output.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setArguments(args + QStringList{m_name});
        m_process.start();
        if (!m_process.waitForStarted(60000)) {
            *error = m_name + QStringLiteral(": ") + m_process.errorString();
            return false;
        }
        const QString ready = answer(QStringLiteral("READY"), error);
        m_tag = ready.section(QLatin1Char(' '), 1);
        return !ready.isEmpty();
    }

    void send(const QString& command)
    {
        m_process.write(command.toUtf8() + '\n');
    }

    // The next answer starting with `prefix`; the lines before it are kept in lines().
    // It waits for the till's output (an event), failing only when the till ends or says
    // nothing for a very long time.
    QString answer(const QString& prefix, QString* error)
    {
        for (;;) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                if (line.startsWith(QLatin1String("ERROR"))) {
                    *error = m_name + QStringLiteral(": ") + line;
                    return {};
                }
                if (line.startsWith(prefix))
                    return line;
                m_lines << line;
            }
            if (m_process.state() == QProcess::NotRunning || !m_process.waitForReadyRead(600000)) {
                *error = m_name + QStringLiteral(" stopped answering (waiting for ") + prefix + QLatin1Char(')');
                return {};
            }
        }
    }

    QString tag() const { return m_tag; }
    const QStringList& lines() const { return m_lines; }
    QString name() const { return m_name; }
    // The ids of what the till made, by kind ("sale", "purchase", ...).
    QStringList made(const QString& kind) const
    {
        QStringList ids;
        const QString start = QStringLiteral("MADE ") + kind + QLatin1Char(' ');
        for (const QString& line : m_lines) {
            if (line.startsWith(start))
                ids << line.mid(start.size());
        }
        return ids;
    }

private:
    QString m_name;
    QString m_tag;
    QProcess m_process;
    QStringList m_lines;
};

struct Result
{
    QString error;              // empty when the run got to the end
    QJsonObject digestA;
    QJsonObject digestB;
    int rounds = 0;             // sync rounds after the work until both were quiet and equal
    qint64 workMs = 0;          // both tills working at once (with their own syncs)
    qint64 convergeMs = 0;      // from the end of the work to equal files
    int made = 0;
    QStringList lastSyncs; // the last round's answers, to tell why the tills were not quiet
    std::unique_ptr<TillProcess> a;
    std::unique_ptr<TillProcess> b;
};

// The faults armed before the work: pushes whose connection drops before and after the
// server kept the records (so the same page is sent again), and pulls answered with an
// error or cut off.
inline void armFaults(CloudStandin& standin, qint64 business, int scale)
{
    const QString push = QStringLiteral("/v1/businesses/%1/sync/push").arg(business);
    const QString pull = QStringLiteral("/v1/businesses/%1/sync/pull*").arg(business);
    for (int i = 0; i < scale; ++i) {
        standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")},
                          {QStringLiteral("method"), QStringLiteral("POST")},
                          {QStringLiteral("path"), push},
                          {QStringLiteral("skip"), 2 + 7 * i}});
        standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop_after")},
                          {QStringLiteral("after"), 2},
                          {QStringLiteral("method"), QStringLiteral("POST")},
                          {QStringLiteral("path"), push},
                          {QStringLiteral("skip"), 4 + 7 * i}});
        standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")},
                          {QStringLiteral("status"), 503},
                          {QStringLiteral("method"), QStringLiteral("GET")},
                          {QStringLiteral("path"), pull},
                          {QStringLiteral("skip"), 3 + 5 * i}});
        standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")},
                          {QStringLiteral("method"), QStringLiteral("GET")},
                          {QStringLiteral("path"), pull},
                          {QStringLiteral("skip"), 6 + 5 * i}});
    }
}

inline QJsonObject digestOf(TillProcess& till, QString* error)
{
    till.send(QStringLiteral("digest"));
    const QString line = till.answer(QStringLiteral("DIGEST "), error);
    return QJsonDocument::fromJson(line.mid(7).toUtf8()).object();
}

// Runs the whole exchange: `opsPerTill` operations on each till, `items` products.
inline Result run(CloudStandin& standin, const QString& deviceProgram, int opsPerTill, int items, int faultScale)
{
    Result r;
    const auto fail = [&r](const QString& error) {
        r.error = error;
        return std::move(r);
    };
    qint64 business = 0;
    {
        TestEnvironment env;
        ApiClient& api = ApiClient::instance();
        api.configure(standin.baseUrl(), 10000, QString());
        if (!api.registerAccount(QStringLiteral("Owner"), QStringLiteral("owner@converge.test"),
                                 QStringLiteral("password1"), QStringLiteral("Two Tills"), {}))
            return fail(QStringLiteral("register: ") + api.lastError());
        business = api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
    }
    if (business <= 0)
        return fail(QStringLiteral("no business"));

    const QStringList args{standin.baseUrl(), QStringLiteral("owner@converge.test"), QStringLiteral("password1")};
    r.a = std::make_unique<TillProcess>(deviceProgram, QStringLiteral("A"));
    r.b = std::make_unique<TillProcess>(deviceProgram, QStringLiteral("B"));
    QString error;
    if (!r.a->start(args, &error) || !r.b->start(args, &error))
        return fail(error);
    if (r.a->tag().isEmpty() || r.a->tag() == r.b->tag())
        return fail(QStringLiteral("the tills number their documents alike: ") + r.a->tag());

    // Till A sets the shop up; B receives it.
    r.a->send(QStringLiteral("seed %1 6").arg(items));
    if (r.a->answer(QStringLiteral("OK seed"), &error).isEmpty())
        return fail(error);
    TillProcess* order[] = {r.a.get(), r.b.get(), r.a.get(), r.b.get()};
    for (TillProcess* till : order) {
        till->send(QStringLiteral("sync"));
        if (till->answer(QStringLiteral("OK sync"), &error).isEmpty())
            return fail(error);
    }
    r.b->send(QStringLiteral("seed 0 6"));
    if (r.b->answer(QStringLiteral("OK seed"), &error).isEmpty())
        return fail(error);
    // The modules' set-up: A's shared masters reach B before B sets up its own.
    r.a->send(QStringLiteral("modules shop"));
    if (r.a->answer(QStringLiteral("OK modules"), &error).isEmpty())
        return fail(error);
    for (TillProcess* till : order) {
        till->send(QStringLiteral("sync"));
        if (till->answer(QStringLiteral("OK sync"), &error).isEmpty())
            return fail(error);
    }
    r.b->send(QStringLiteral("modules"));
    if (r.b->answer(QStringLiteral("OK modules"), &error).isEmpty())
        return fail(error);

    armFaults(standin, business, faultScale);
    QElapsedTimer clock;
    clock.start();
    r.a->send(QStringLiteral("ops %1 %2").arg(opsPerTill).arg(1001));
    r.b->send(QStringLiteral("ops %1 %2").arg(opsPerTill).arg(2002));
    const QString doneA = r.a->answer(QStringLiteral("OK ops"), &error);
    const QString doneB = doneA.isEmpty() ? QString() : r.b->answer(QStringLiteral("OK ops"), &error);
    if (doneB.isEmpty())
        return fail(error);
    r.workMs = clock.elapsed();
    r.made = doneA.section(QLatin1Char(' '), 2, 2).toInt() + doneB.section(QLatin1Char(' '), 2, 2).toInt();

    // Sync until both have nothing to send and hold the same files. Two rounds at least:
    // what one till sends in a round reaches the other in the next.
    clock.restart();
    for (r.rounds = 1; r.rounds <= 12; ++r.rounds) {
        bool quiet = true;
        r.lastSyncs.clear();
        for (TillProcess* till : {r.a.get(), r.b.get()}) {
            till->send(QStringLiteral("sync"));
            const QString line = till->answer(QStringLiteral("OK sync"), &error);
            if (line.isEmpty())
                return fail(error);
            r.lastSyncs << till->name() + QStringLiteral(": ") + line;
            const QStringList words = line.split(QLatin1Char(' '));
            quiet = quiet && words.value(2) == QLatin1String("1") && words.value(3) == QLatin1String("0");
        }
        if (!quiet || r.rounds < 2)
            continue;
        r.digestA = digestOf(*r.a, &error);
        r.digestB = digestOf(*r.b, &error);
        if (!error.isEmpty())
            return fail(error);
        if (r.digestA == r.digestB)
            break;
    }
    r.convergeMs = clock.elapsed();
    return std::move(r);
}

} // namespace ConvergeRun
