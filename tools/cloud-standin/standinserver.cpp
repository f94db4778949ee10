/*
 * Answers HTTP requests from loopback out of a table of routes, and runs the named commands of a
 * control channel. handleRequest parses a request, enters it in the journal, lets an armed fault
 * take the place of the answer and otherwise calls dispatch, which finds the route, checks access
 * and body and runs the handler. Modules put themselves into a static registry through
 * ModuleRegistrar, and registerModules later hands each of them the server to set itself up on.
 * The small JSON and field helpers are shared with other sources.
 */
#include "standinserver.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QMetaEnum>
#include <QTcpSocket>
#include <QTimer>

namespace Standin {

QString utcNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// Malformed JSON, an array and an empty string all give an empty object, so a caller cannot tell
// them from "{}".
QJsonObject parseObject(const QString& json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

QString compactJson(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A whole number and its text read alike, 42 and "42" both giving "42"; a boolean, null or absent
// field gives an empty string.
QString fieldText(const QJsonObject& record, const char* field)
{
    const QJsonValue v = record.value(QLatin1String(field));
    if (v.isDouble())
        return QString::number(v.toInteger(), 10);
    return v.isString() ? v.toString().trimmed() : QString();
}

// A missing or blank parameter is no error: it gives the fallback with ok true. Text that is no
// number, or one too large for 64 bits, gives 0 with ok false.
qint64 queryInt(const Request& request, const QString& key, qint64 fallback, bool* ok)
{
    *ok = true;
    if (!request.query.hasQueryItem(key))
        return fallback;
    const QString text = request.query.queryItemValue(key, QUrl::FullyDecoded).trimmed();
    if (text.isEmpty())
        return fallback;
    return text.toLongLong(ok);
}

// Measures UTF-8 bytes of the compact form, not characters or the spacing the client sent; a
// record of exactly kMaxRecordBytes still passes.
bool recordTooLarge(const QJsonValue& value)
{
    const QByteArray text = value.isObject() ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
                            : value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                              : value.toString().toUtf8();
    return text.size() > kMaxRecordBytes;
}

QByteArray Request::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

// 0 stands for "no valid id": "12" gives 12, while "-3", "abc" and an absent parameter all give 0.
qint64 Request::idParam(const QString& name) const
{
    bool ok = false;
    const qint64 id = params.value(name).toLongLong(&ok);
    return ok && id > 0 ? id : 0;
}

// dispatch fills in the role on Member routes only; on a Public or signed-in route it leaves it
// empty, and this is false.
bool Request::isOwnerOrAdmin() const
{
    return role == QLatin1String("owner") || role == QLatin1String("admin");
}

Reply Reply::json(const QJsonObject& object, int status)
{
    Reply r;
    r.status = status;
    r.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return r;
}

Reply Reply::error(int status, const QString& message)
{
    return json({{QStringLiteral("message"), message}}, status);
}

Server::Server(Store& store, bool controlEnabled)
    : m_store(store), m_auth(store), m_controlEnabled(controlEnabled)
{
    // The built-in commands below are registered even with control off; control() is what turns
    // them away then.
    m_journal.setEnabled(controlEnabled);
    QString error;
    if (!m_auth.ensureSchema(&error))
        fail(error);

    addControl(QStringLiteral("ping"), [](const QJsonObject&) { return QJsonObject{}; });
    addControl(QStringLiteral("journal"), [this](const QJsonObject&) {
        return QJsonObject{{QStringLiteral("entries"), m_journal.entries()}};
    });
    addControl(QStringLiteral("journal.clear"), [this](const QJsonObject&) {
        m_journal.clear();
        return QJsonObject{};
    });
    addControl(QStringLiteral("faults.add"), [this](const QJsonObject& c) {
        m_faults.add(c.value(QStringLiteral("rule")).toObject());
        return QJsonObject{{QStringLiteral("armed"), m_faults.count()}};
    });
    addControl(QStringLiteral("faults.clear"), [this](const QJsonObject&) {
        m_faults.clear();
        return QJsonObject{};
    });
}

// Empty parts are dropped, so "/a/b/" and "a/b" are one pattern. dispatch tries routes in the
// order they were added, so a literal path has to be added before a {name} pattern of the same
// method that would also match it.
void Server::addRoute(const QString& method, const QString& pattern, Access access, Handler handler)
{
    m_routes.append({method, pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts), access,
                     std::move(handler)});
}

// A second handler under the same name replaces the first.
void Server::addControl(const QString& command, ControlHandler handler)
{
    m_controls.insert(command, std::move(handler));
}

void Server::onBusinessCreated(std::function<void(qint64, qint64)> hook)
{
    m_businessHooks.append(std::move(hook));
}

// Hooks run one after another in the order they were added, before this returns.
void Server::businessCreated(qint64 businessId, qint64 ownerId)
{
    for (const auto& hook : m_businessHooks)
        hook(businessId, ownerId);
}

QJsonObject Server::control(const QJsonObject& command)
{
    const QString name = command.value(QStringLiteral("cmd")).toString();
    const auto it = m_controls.constFind(name);
    // A disabled channel gives the same answer as an unknown command.
    if (!m_controlEnabled || it == m_controls.constEnd())
        return {{QStringLiteral("ok"), false},
                {QStringLiteral("error"), QStringLiteral("unknown command: ") + name}};
    QJsonObject reply = it.value()(command);
    // A handler reports failure by setting "ok" itself; otherwise the command counts as done.
    if (!reply.contains(QStringLiteral("ok")))
        reply.insert(QStringLiteral("ok"), true);
    return reply;
}

// Returns true on every path, even where nothing is written back, because the request has been
// dealt with; an unknown path therefore gets its 404 from dispatch.
bool Server::handleRequest(const QHttpServerRequest& httpRequest, QTcpSocket* socket)
{
    // Bound to loopback only; refuse anything else outright should a socket ever get here.
    if (!httpRequest.remoteAddress().isLoopback()) {
        socket->abort();
        return true;
    }
    // The answer goes out at once: with small writes held back until the client
    // acknowledged the last one, every exchange would wait on its delayed acknowledgement.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);

    Request request;
    const QUrl url = httpRequest.url();
    // The enum key is "Get" or "Post"; upper-casing gives the "GET" and "POST" that routes are
    // compared with.
    request.method = QString::fromLatin1(
        QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(httpRequest.method())))
                         .toUpper();
    // The path stays percent-encoded until dispatch has split it, so a "%2F" inside a parameter
    // does not become a separator.
    request.rawPath = url.path(QUrl::FullyEncoded);
    request.rawQuery = url.query(QUrl::FullyEncoded);
    request.query = QUrlQuery(url.query(QUrl::FullyEncoded));
    request.headers = httpRequest.headers();
    const QByteArray authorization = request.header("Authorization");
    // 7 is the length of "Bearer ", so at least one character must follow; with any other scheme
    // the bearer stays empty.
    if (authorization.size() > 7 && authorization.left(7).compare("Bearer ", Qt::CaseInsensitive) == 0)
        request.bearer = QString::fromUtf8(authorization.mid(7)).trimmed();
    request.body = httpRequest.body();
    // Checked before the body is parsed. The request is journalled here because the usual entry is
    // made only after parsing.
    if (request.body.size() > kMaxBodyBytes) {
        m_journal.record(request);
        send(httpRequest, socket, Reply::error(413, QStringLiteral("The request is too large.")));
        return true;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &parseError);
    // A body that does not parse is not refused yet, since whether it has to be JSON depends on
    // the content type and method, which dispatch looks at.
    request.bodyIsObject = parseError.error == QJsonParseError::NoError && doc.isObject();
    request.json = doc.object();
    m_journal.record(request);

    // Taken after the journal entry and before dispatch: a faulted request is still on record, but
    // no handler has run and nothing of it is stored.
    const QJsonObject fault = m_faults.take({QStringLiteral("respond"), QStringLiteral("stall"),
                                             QStringLiteral("drop")},
                                            request.method, request.rawPath);
    const QString kind = fault.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("stall"))
        return true; // never answered: the caller's time-out ends the exchange
    if (kind == QLatin1String("drop")) {
        // The abort waits for the event loop, so the socket is not torn down while the caller is
        // still using it; with the socket as context, the timer is dropped if the socket goes
        // first.
        QTimer::singleShot(0, socket, [socket] { socket->abort(); });
        return true;
    }
    if (kind == QLatin1String("respond")) {
        Reply reply;
        reply.status = fault.value(QStringLiteral("status")).toInt(200);
        reply.contentType = fault.value(QStringLiteral("content_type")).toString().toUtf8();
        // "json" wins over "raw" and defaults the content type to JSON; a raw body gets only the
        // type the rule names, if any.
        if (fault.contains(QStringLiteral("json"))) {
            const QJsonValue v = fault.value(QStringLiteral("json"));
            reply.body = v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                     : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
            if (reply.contentType.isEmpty())
                reply.contentType = "application/json";
        } else {
            reply.body = fault.value(QStringLiteral("raw")).toString().toUtf8();
        }
        const QJsonObject headers = fault.value(QStringLiteral("headers")).toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            reply.headers.append({it.key().toUtf8(), it.value().toString().toUtf8()});
        send(httpRequest, socket, reply);
        return true;
    }

    const Reply reply = dispatch(request);
    // Unlike the "drop" fault, the handler has already run here: what it changed stays, and only
    // the answer is lost.
    if (reply.dropConnection) {
        QTimer::singleShot(0, socket, [socket] { socket->abort(); });
        return true;
    }
    send(httpRequest, socket, reply);
    return true;
}

void Server::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    send(request, socket, Reply::error(404, QStringLiteral("Not found.")));
}

// The checks run in a fixed order: path, method, token (401), membership (403), body (400), then
// the handler. A caller without access thus learns nothing about the body.
Reply Server::dispatch(Request& request)
{
    const QStringList parts = request.rawPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Remembers a path that fits under another method. The search goes on, as a later route may
    // have the right one; if none does, the answer is 405 instead of 404.
    bool pathKnown = false;
    for (const Route& route : std::as_const(m_routes)) {
        if (route.segments.size() != parts.size())
            continue;
        QHash<QString, QString> params;
        bool match = true;
        for (int i = 0; i < parts.size() && match; ++i) {
            const QString& seg = route.segments.at(i);
            // For "{business}" the braces are cut off and the decoded part is stored under
            // "business"; literal parts are compared still encoded.
            if (seg.startsWith(QLatin1Char('{')) && seg.endsWith(QLatin1Char('}')))
                params.insert(seg.mid(1, seg.size() - 2), QUrl::fromPercentEncoding(parts.at(i).toUtf8()));
            else
                match = seg == parts.at(i);
        }
        if (!match)
            continue;
        pathKnown = true;
        if (route.method != request.method)
            continue;
        request.params = params;

        if (route.access != Access::Public) {
            request.userId = m_auth.userForToken(request.bearer);
            if (request.userId <= 0)
                return Reply::error(401, QStringLiteral("Unauthenticated."));
        }
        if (route.access == Access::Member) {
            // A Member route needs {business} in its pattern; without it the id looked up is 0.
            request.businessId = request.idParam(QStringLiteral("business"));
            request.role = m_auth.memberRole(request.businessId, request.userId);
            if (request.role.isEmpty())
                return Reply::error(403, QStringLiteral("You do not have access to this business."));
        }
        // Form posts (OAuth token exchanges) carry no JSON; every other body must be an object.
        const QByteArray contentType = request.header(QByteArrayLiteral("content-type"));
        // Compared by its start, so a type followed by "; charset=..." still matches.
        const bool formPost = contentType.startsWith(QByteArrayLiteral("application/x-www-form-urlencoded"))
                              // File contents (Drive uploads) are bytes, not records.
                              || contentType.startsWith(QByteArrayLiteral("application/zip"))
                              || contentType.startsWith(QByteArrayLiteral("application/octet-stream"));
        // A blank body passes and leaves the handler an empty json object.
        if ((request.method == QLatin1String("POST") || request.method == QLatin1String("PUT"))
            && !request.body.trimmed().isEmpty() && !request.bodyIsObject && !formPost)
            return Reply::error(400, QStringLiteral("The request body must be a JSON object."));
        return route.handler(request);
    }
    if (pathKnown)
        return Reply::error(405, QStringLiteral("Method not allowed."));
    return Reply::error(404, QStringLiteral("Not found."));
}

void Server::send(const QHttpServerRequest& request, QTcpSocket* socket, const Reply& reply)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    if (!reply.contentType.isEmpty())
        responder.writeHeader("Content-Type", reply.contentType);
    for (const auto& h : reply.headers)
        responder.writeHeader(h.first, h.second);
    // Counted from the body in bytes, so a reply's own headers should not carry a Content-Length
    // as well.
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    responder.writeBody(reply.body);
}

namespace {
// Registrars may run during static initialisation, whose order across sources is not fixed; a
// static inside the function is built on first use, so the map exists whichever comes first.
QMap<QString, ModuleInit>& moduleRegistry()
{
    static QMap<QString, ModuleInit> modules;
    return modules;
}
} // namespace

ModuleRegistrar::ModuleRegistrar(const char* name, ModuleInit init)
{
    moduleRegistry().insert(QString::fromLatin1(name), init);
}

void registerModules(Server& server)
{
    // A QMap runs in key order, so modules are set up by name and not by link order, which keeps
    // the order of their routes the same between builds.
    const auto& modules = moduleRegistry();
    for (auto it = modules.cbegin(); it != modules.cend(); ++it)
        it.value()(server);
}

} // namespace Standin
