#pragma once

#include "standinauth.h"
#include "standinfaults.h"
#include "standinjournal.h"
#include "standinstore.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QUrlQuery>

#include <functional>

namespace Standin {

// Who may call a route. Member routes carry a "{business}" segment: the caller must hold a
// valid bearer token (401 otherwise) and be an active member of that business (403).
enum class Access { Public, SignedIn, Member };

struct Request
{
    QString method;       // "GET", "POST", ...
    QString rawPath;      // as sent, still percent-encoded
    QString rawQuery;     // as sent, without "?"
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QJsonObject json;     // the body when it is a JSON object
    bool bodyIsObject = false;
    QHash<QString, QString> params; // "{name}" segments of the route, percent-decoded

    QString bearer;       // the bearer token of any route, when one was sent
    qint64 userId = 0;    // the token's user (SignedIn and Member routes)
    qint64 businessId = 0;
    QString role;         // the caller's role in businessId (Member routes)

    QByteArray header(const QByteArray& name) const;
    QString param(const QString& name) const { return params.value(name); }
    // A "{name}" segment as a positive integer, 0 when it is not one.
    qint64 idParam(const QString& name) const;
    QString text(const QString& key) const { return json.value(key).toString(); }
    bool isOwnerOrAdmin() const;
};

struct Reply
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    // Set by a route that has acted on the request but must lose the answer (a fault that
    // drops the connection after the work is done): the socket is closed unanswered.
    bool dropConnection = false;

    static Reply json(const QJsonObject& object, int status = 200);
    static Reply error(int status, const QString& message);
    static Reply ok() { return json({{QStringLiteral("ok"), true}}); }
};

using Handler = std::function<Reply(Request&)>;

// Small helpers the route modules share.
QString utcNow();
QJsonObject parseObject(const QString& json);
QString compactJson(const QJsonObject& object);
// A record's field as text, trimmed: a number as its whole digits (an id sent as one), empty
// when it is neither.
QString fieldText(const QJsonObject& record, const char* field);
// A query value as a 64-bit integer: the fallback when absent, *ok false when not a number.
qint64 queryInt(const Request& request, const QString& key, qint64 fallback, bool* ok);
// One stored record (a synced record's payload, a document's fields) may take at most this
// much as compact JSON, as on the real services; a request body at most kMaxBodyBytes.
constexpr int kMaxRecordBytes = 1024 * 1024;
constexpr qint64 kMaxBodyBytes = 32 * 1024 * 1024;
bool recordTooLarge(const QJsonValue& value);
using ControlHandler = std::function<QJsonObject(const QJsonObject&)>;

// The server core: routes, access checks, the journal and the fault rules. Route modules add
// their routes, control commands and business-creation hooks from their registration function
// (see ORVANE_STANDIN_MODULE below).
class Server : public QAbstractHttpServer
{
public:
    Server(Store& store, bool controlEnabled);

    Store& store() { return m_store; }
    Auth& auth() { return m_auth; }
    Faults& faults() { return m_faults; }
    Journal& journal() { return m_journal; }

    // The first-run mode of a developer's own machine (scripts/run): a sign-in with an e-mail
    // nobody has registered creates that account, with the typed password and no business.
    // Never together with the control channel, so tests meet the real server's strictness.
    void setOpenSignUp(bool open) { m_openSignUp = open; }
    bool openSignUp() const { return m_openSignUp; }

    // Values given on the command line for the modules (for example "release-key", the
    // file of the key that signs the release record tests publish).
    void setOption(const QString& name, const QString& value) { m_options.insert(name, value); }
    QString option(const QString& name) const { return m_options.value(name); }

    // pattern: "/v1/businesses/{business}/sms"; each "{name}" matches one path segment.
    void addRoute(const QString& method, const QString& pattern, Access access, Handler handler);
    // A command of the control channel (only reachable when the server was started with it).
    void addControl(const QString& command, ControlHandler handler);
    // Runs after a business and its owner membership exist, inside the creating transaction.
    void onBusinessCreated(std::function<void(qint64 businessId, qint64 ownerId)> hook);
    void businessCreated(qint64 businessId, qint64 ownerId);

    // Runs one control command: {"cmd": name, ...} -> the reply object.
    QJsonObject control(const QJsonObject& command);

    // Module start-up failures end the program with this text.
    void fail(const QString& message) { if (m_startError.isEmpty()) m_startError = message; }
    QString startError() const { return m_startError; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Route
    {
        QString method;
        QStringList segments;
        Access access;
        Handler handler;
    };

    Reply dispatch(Request& request);
    void send(const QHttpServerRequest& request, QTcpSocket* socket, const Reply& reply);

    Store& m_store;
    Auth m_auth;
    Faults m_faults;
    Journal m_journal;
    bool m_controlEnabled;
    bool m_openSignUp = false;
    QHash<QString, QString> m_options;
    QList<Route> m_routes;
    QHash<QString, ControlHandler> m_controls;
    QList<std::function<void(qint64, qint64)>> m_businessHooks;
    QString m_startError;
};

// Route modules: each .cpp file of a module ends with
//     ORVANE_STANDIN_MODULE(sms, registerSmsRoutes);
// where registerSmsRoutes(Server&) creates the module's tables and adds its routes. Every
// announced module is registered at start-up, in the order of their names.
using ModuleInit = void (*)(Server&);
struct ModuleRegistrar
{
    ModuleRegistrar(const char* name, ModuleInit init);
};
void registerModules(Server& server);

} // namespace Standin

#define ORVANE_STANDIN_MODULE(name, init) \
    static const ::Standin::ModuleRegistrar orvaneStandinModule_##name(#name, init)
