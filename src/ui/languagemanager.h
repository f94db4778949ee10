#pragma once

#include <QObject>
#include <QString>

class QDate;

// Turns English interface texts into Bengali through the built-in phrase table. An
// ordinary object: each user makes its own. It reads the per-machine "language" key once,
// when it is built.
class LanguageManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)

public:
    explicit LanguageManager(QObject* parent = nullptr);
    ~LanguageManager() override;

    QString language() const { return m_language; }

signals:
    void languageChanged();

public:
    // The Bengali text for `source` when `language` is exactly "bn", else `source`. The
    // object's own language is not consulted: callers pass the code they want.
    Q_INVOKABLE QString translate(const QString& language, const QString& source) const;
    // `english` in the language this machine is set to now: the phrase table's Bengali in
    // Bangla mode, else the English. For messages built when they are shown (warnings,
    // refusals), so that one message is never half one language and half the other.
    static QString currentText(const QString& english);
    // True when this machine is set to Bangla now (the per-machine "language" key is "bn").
    static bool bengaliInForce();
    // A day as the pages' headings show it, "29 Nov 2026": in Bangla with the month's
    // Bengali name and the digits as every figure shows them.
    static QString dayText(const QDate& day);
    // Normalises to "en" or "bn", stores it per machine and signals a real change.
    Q_INVOKABLE void setLanguage(const QString& language);

private:
    QString m_language;
};
