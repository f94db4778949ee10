#pragma once

// Shared by the Backup & Restore panel tests: what the panels told the user in their
// in-page notices and pop-ups, history entries laid out by hand, and Bangla on this machine.

#include "auth/rolemanager.h"
#include "backup/backupmanager.h"
#include "pages/backup/backupkit.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/machinesettings.h"

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace BackupPanelFixture {

inline QStringList toasts(const QWidget* panel)
{
    QStringList texts;
    for (const BackupKit::Toast* t : panel->findChildren<BackupKit::Toast*>()) {
        if (const QLabel* label = t->findChild<QLabel*>(QStringLiteral("toastText")))
            texts << label->text();
    }
    return texts;
}

inline QString lastToast(const QWidget* panel)
{
    const QStringList all = toasts(panel);
    return all.isEmpty() ? QString() : all.last();
}

inline void signInAs(const QString& roleId)
{
    RoleManager::instance().setCurrentEmployee(QStringLiteral("u-1"), roleId, 0);
}

// A history entry whose file (when `withFile`) holds `content`; `minutesAgo` orders them.
inline BackupManager::BackupEntry recordEntry(const QString& folder, const QString& id, int minutesAgo,
                                              bool withFile = true, const QByteArray& content = "backup-bytes")
{
    BackupManager::BackupEntry e;
    e.id = id;
    e.fileName = id + QStringLiteral(".zip");
    e.localPath = folder + QStringLiteral("/") + e.fileName;
    if (withFile) {
        QFile f(e.localPath);
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
    }
    e.createdAt = QDateTime::currentDateTime().addSecs(-60 * minutesAgo);
    e.sizeBytes = content.size();
    e.location = QStringLiteral("Local");
    e.status = QStringLiteral("Success");
    e.verified = true;
    BackupManager::instance().recordHistory(e);
    return e;
}

// This machine in Bangla for its lifetime, with the message seam putting every title and
// text through the phrase table, as the main window does; English again afterwards.
class InBangla
{
public:
    InBangla()
    {
        machineSettings().setValue(QStringLiteral("language"), QStringLiteral("bn"));
        Dialogs::setTranslator([](const QString& text) { return LanguageManager::currentText(text); });
    }
    ~InBangla()
    {
        Dialogs::setTranslator(nullptr);
        machineSettings().remove(QStringLiteral("language"));
    }
    InBangla(const InBangla&) = delete;
    InBangla& operator=(const InBangla&) = delete;
};

// What of the pop-ups' titles, texts and file types is not Bengali: each one's Latin words
// once the brand names and `kept` (the names, dates, sizes and messages the case put in) are
// taken out, and one with no Bengali at all. Empty when every one reads in Bangla.
inline QString notInBangla(const QList<Dialogs::Request>& shown, QStringList kept)
{
    kept << QStringLiteral("Google Drive") << QStringLiteral("ORVANE") << QStringLiteral("kestrova.com");
    // The longest first, so that a name inside another is not cut out of it first.
    std::sort(kept.begin(), kept.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]+"));
    static const QRegularExpression bengali(QStringLiteral("[\\x{0980}-\\x{09FF}]"));
    // A file dialog's types are read by their names; the patterns in brackets are the dialog's.
    static const QRegularExpression patterns(QStringLiteral("\\([^()]*\\)"));
    QStringList problems;
    for (const Dialogs::Request& r : shown) {
        for (const QString& text : {r.title, r.text, QString(r.filter).remove(patterns)}) {
            if (text.isEmpty())
                continue;
            QString rest = text;
            for (const QString& k : std::as_const(kept)) {
                if (!k.isEmpty())
                    rest.remove(k);
            }
            QStringList words;
            for (auto it = latin.globalMatch(rest); it.hasNext();)
                words << it.next().captured();
            if (!words.isEmpty() || !text.contains(bengali))
                problems << QStringLiteral("[%1] %2").arg(words.join(QLatin1Char(' ')), text);
        }
    }
    return problems.join(QStringLiteral("\n---\n"));
}

} // namespace BackupPanelFixture
