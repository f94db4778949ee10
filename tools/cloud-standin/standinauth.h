#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace Standin {

class Store;

// The PBKDF2 rounds of a stored password hash: `normal`, or a few when the server was started
// for a test run with --light-password-hashing (only with --control), where hundreds of
// accounts are made and signed in to and the hashes live in the test's memory or its own
// file, read only by a server started the same way again.
int passwordRounds(int normal);
void setLightPasswordHashing(bool light);

// Accounts, bearer tokens, businesses and who belongs to which business: the part of the
// server every route leans on. Passwords are kept as salted PBKDF2 hashes and tokens only
// as their SHA-256, so the data file holds no secret in clear.
class Auth
{
public:
    explicit Auth(Store& store) : m_store(store) {}
    bool ensureSchema(QString* error);

    // Users. Every failure leaves a user-readable text in *error.
    qint64 createUser(const QString& email, const QString& name, const QString& username,
                      const QString& password, QString* error);
    qint64 userByEmail(const QString& email) const;
    qint64 userByIdentity(const QString& emailOrUsername) const; // e-mail or username
    bool checkPassword(qint64 userId, const QString& password) const;
    bool setPassword(qint64 userId, const QString& password, QString* error);
    bool setUsername(qint64 userId, const QString& username, QString* error);
    bool setName(qint64 userId, const QString& name);
    bool usernameTaken(const QString& username, qint64 exceptUserId = 0) const;
    QJsonObject userJson(qint64 userId) const;

    // Username rules shared by every route that sets one; empty when the name is fine.
    static QString usernameProblem(const QString& username);
    static QString passwordProblem(const QString& password, int minLength);

    // Tokens. A token carries the generation of the password it was issued under: a
    // password change ends every session opened with the old password.
    QString issueToken(qint64 userId, const QString& deviceUuid);
    qint64 userForToken(const QString& token) const;
    void revokeToken(const QString& token);
    // The session that changed its own password stays open under the new generation.
    void renewToken(const QString& token);

    // Failed sign-ins of one account ("api:<id>", "firebase:<uid>") back off: after a few,
    // every attempt waits out a delay that doubles with each further failure, whatever the
    // password, so guessing costs time. The milliseconds still to wait (0: try now).
    qint64 signInWaitMs(const QString& account) const;
    void noteSignInFailure(const QString& account);
    void clearSignInFailures(const QString& account);
    static constexpr int kFreeSignInFailures = 5;

    // Businesses and members.
    qint64 createBusiness(qint64 ownerId, const QJsonObject& fields);
    QString memberRole(qint64 businessId, qint64 userId) const; // empty unless active member
    QJsonArray businessesJson(qint64 userId) const;

private:
    bool addColumnOnce(const QString& table, const QString& column, QString* error);

    Store& m_store;
};

} // namespace Standin
