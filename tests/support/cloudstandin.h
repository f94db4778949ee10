#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// Starts the loopback stand-in of the business cloud API for one test, on 127.0.0.1 and a
// free port, with its control channel on (journal and fault injection) and its passwords
// hashed at a few rounds, and stops it again.
// Its state lives in memory unless start() is given "--data <file>".
//
// The program's path: the constructor's argument, else the environment variable
// ORVANE_STANDIN_PATH. A test target that calls orvane_use_cloud_standin(<target>) in its
// CMakeLists gets the path as cloudStandinProgram() below.
class CloudStandin
{
public:
    explicit CloudStandin(const QString& program = QString());
    ~CloudStandin();

    CloudStandin(const CloudStandin&) = delete;
    CloudStandin& operator=(const CloudStandin&) = delete;

    bool start(const QStringList& extraArguments = {});
    // Started as scripts/run starts it for a developer: data in `dataFile`, open sign-up,
    // no control channel (command() and the journal get no answer).
    bool startAsScriptsRun(const QString& dataFile);
    void stop();
    bool isRunning() const;
    quint16 port() const { return m_port; }
    QString baseUrl() const; // "http://127.0.0.1:<port>"
    QString errorString() const { return m_error; }

    // One control command ({"cmd": name} plus arguments); the reply object, or an empty one
    // (with errorString() set) when the server did not answer.
    QJsonObject command(const QString& name, const QJsonObject& arguments = {});
    QJsonArray journal();
    void clearJournal();
    // See tools/cloud-standin/standinfaults.h for the rule fields.
    void addFault(const QJsonObject& rule);
    void clearFaults();

    // One HTTP request to the server as a client sends it: a JSON body (when given, or when
    // sendBody asks for an empty one) and the bearer token when there is one. Waits for the
    // answer; status 0 when none came.
    struct Answer
    {
        int status = 0;
        QJsonObject json;
    };
    Answer request(const QString& method, const QString& path, const QString& token = QString(),
                   const QJsonObject& body = {}, bool sendBody = false);

private:
    bool launch(const QStringList& arguments);
    bool readLine(const QByteArray& prefix, QByteArray* value, int timeoutMs);

    QString m_program;
    QProcess m_process;
    QByteArray m_buffer;
    quint16 m_port = 0;
    bool m_control = false;
    QString m_error;
};

#ifdef ORVANE_STANDIN_PATH
inline QString cloudStandinProgram()
{
    return QStringLiteral(ORVANE_STANDIN_PATH);
}
#endif
