#include "ui/languagemanager.h"

#include "ui/machinesettings.h"
#include "ui/phrasebook.h"

#include <QDate>
#include <QSettings>

namespace {

const QString kLanguageKey = QStringLiteral("language");

QString bengaliOf(const QString& source)
{
    const QString trimmed = source.trimmed();
    // Shops asked for the word to stay as printed on their receipts.
    if (trimmed == QLatin1String("Discount"))
        return source;
    const QHash<QString, QString>& bn = Phrasebook::interfaceTable();
    const auto exact = bn.constFind(source);
    if (exact != bn.constEnd())
        return exact.value();
    const auto loose = bn.constFind(trimmed);
    if (loose == bn.constEnd())
        return source;
    // A leading blank usually pads a caption next to an icon: keep exactly one.
    if (source.startsWith(QLatin1Char(' ')))
        return QLatin1Char(' ') + loose.value();
    return loose.value();
}

} // namespace

LanguageManager::LanguageManager(QObject* parent)
    : QObject(parent)
{
    m_language = machineSettings().value(kLanguageKey, QStringLiteral("en")).toString();
}

LanguageManager::~LanguageManager() = default;

QString LanguageManager::translate(const QString& language, const QString& source) const
{
    if (language != QLatin1String("bn"))
        return source;
    return bengaliOf(source);
}

bool LanguageManager::bengaliInForce()
{
    return machineSettings().value(kLanguageKey, QStringLiteral("en")).toString() == QLatin1String("bn");
}

QString LanguageManager::dayText(const QDate& day)
{
    if (!day.isValid())
        return QString();
    if (!bengaliInForce())
        return day.toString(QStringLiteral("dd MMM yyyy"));
    static const char* const months[] = {"জানুয়ারি", "ফেব্রুয়ারি", "মার্চ", "এপ্রিল", "মে", "জুন",
                                         "জুলাই", "আগস্ট", "সেপ্টেম্বর", "অক্টোবর", "নভেম্বর", "ডিসেম্বর"};
    return QStringLiteral("%1 %2 %3")
        .arg(day.toString(QStringLiteral("dd")), QString::fromUtf8(months[day.month() - 1]),
             day.toString(QStringLiteral("yyyy")));
}

QString LanguageManager::currentText(const QString& english)
{
    // The setting is read once per call (tests and other windows write it directly); the
    // phrase table is looked up without making a manager, which would read it again.
    if (!bengaliInForce())
        return english;
    return bengaliOf(english);
}

void LanguageManager::setLanguage(const QString& language)
{
    const QString code = language == QLatin1String("bn") ? QStringLiteral("bn") : QStringLiteral("en");
    if (code == m_language)
        return;
    m_language = code;
    machineSettings().setValue(kLanguageKey, code);
    emit languageChanged();
}
