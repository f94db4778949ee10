#include "support/testenvironment.h"
#include "support/testmain.h"
#include "ui/languagemanager.h"
#include "ui/machinesettings.h"
#include "ui/phrasebook.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The program's sources with their comments blanked out (line breaks kept); string,
// character and raw string literals stay as written.
QString sourceWithoutComments(const QString& s)
{
    QString out;
    out.reserve(s.size());
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('/') && i + 1 < n && s.at(i + 1) == QLatin1Char('/')) {
            while (i < n && s.at(i) != QLatin1Char('\n'))
                out += QLatin1Char(' '), ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && s.at(i + 1) == QLatin1Char('*')) {
            const qsizetype end = s.indexOf(QLatin1String("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            for (; i < stop; ++i)
                out += s.at(i) == QLatin1Char('\n') ? QLatin1Char('\n') : QLatin1Char(' ');
        } else if (c == QLatin1Char('R') && i + 1 < n && s.at(i + 1) == QLatin1Char('"')
                   && (i == 0 || !(s.at(i - 1).isLetterOrNumber() || s.at(i - 1) == QLatin1Char('_'))
                       || s.mid(i - 2, 2) == QLatin1String("u8"))) {
            const qsizetype open = s.indexOf(QLatin1Char('('), i + 2);
            const QString close = QLatin1Char(')') + s.mid(i + 2, open - i - 2) + QLatin1Char('"');
            const qsizetype end = open < 0 ? -1 : s.indexOf(close, open);
            const qsizetype stop = end < 0 ? n : end + close.size();
            out += s.mid(i, stop - i);
            i = stop;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            qsizetype j = i + 1;
            while (j < n && s.at(j) != c && s.at(j) != QLatin1Char('\n'))
                j += s.at(j) == QLatin1Char('\\') ? 2 : 1;
            out += s.mid(i, j + 1 - i);
            i = j + 1;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// The arguments of a call whose opening bracket ends just before `from`, each as written,
// split at the commas outside brackets and literals.
QStringList callArguments(const QString& s, qsizetype from)
{
    QStringList args;
    QString current;
    int depth = 0;
    for (qsizetype i = from; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            qsizetype j = i + 1;
            while (j < s.size() && s.at(j) != c)
                j += s.at(j) == QLatin1Char('\\') ? 2 : 1;
            current += s.mid(i, j + 1 - i);
            i = j;
            continue;
        }
        if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{')) {
            ++depth;
        } else if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}')) {
            if (depth == 0) {
                args << current.trimmed();
                return args;
            }
            --depth;
        } else if (c == QLatin1Char(',') && depth == 0) {
            args << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    return args;
}

// The text of a C++ string literal's inside, its escapes resolved.
QString unescapedLiteral(const QString& body)
{
    QString out;
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body.at(i) != QLatin1Char('\\') || i + 1 >= body.size()) {
            out += body.at(i);
            continue;
        }
        const QChar e = body.at(++i);
        if (e == QLatin1Char('n')) {
            out += QLatin1Char('\n');
        } else if (e == QLatin1Char('t')) {
            out += QLatin1Char('\t');
        } else if (e == QLatin1Char('u') || e == QLatin1Char('U')) {
            const int digits = e == QLatin1Char('u') ? 4 : 8;
            const char32_t code = body.mid(i + 1, digits).toUInt(nullptr, 16);
            out += QString::fromUcs4(&code, 1);
            i += digits;
        } else {
            out += e;
        }
    }
    return out;
}

// An argument that is one fixed text (QStringLiteral("...") or tr("..."), adjacent
// literals joined): that text. A null string for anything filled in or built.
QString fixedLiteral(const QString& argument)
{
    static const QRegularExpression whole(
        QStringLiteral(R"re(^(?:QStringLiteral|(?:\w+::)*tr)\(\s*((?:"(?:[^"\\]|\\.)*"\s*)+)\)$)re"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression piece(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    const QRegularExpressionMatch m = whole.match(argument);
    if (!m.hasMatch())
        return QString();
    QString text;
    for (auto it = piece.globalMatch(m.captured(1)); it.hasNext();)
        text += unescapedLiteral(it.next().captured(1));
    return text;
}

struct ShownText
{
    QString text;
    QString where;
};

// Every fixed title and message a page hands to the dialog seam, outside `skipped`: the
// title (caption) of each message box, question, input and file dialog, and the message or
// label of the message boxes, questions and inputs.
QList<ShownText> fixedDialogTexts(const QString& root, const QString& skipped)
{
    static const QRegularExpression call(QStringLiteral(
        R"(\bDialogs::(information|warning|critical|question|getText|getItem|getInt|getDouble|)"
        R"(getOpenFileName|getOpenFileNames|getSaveFileName|getExistingDirectory)\s*\()"));
    static const QSet<QString> withText{QStringLiteral("information"), QStringLiteral("warning"),
                                        QStringLiteral("critical"),    QStringLiteral("question"),
                                        QStringLiteral("getText"),     QStringLiteral("getItem"),
                                        QStringLiteral("getInt"),      QStringLiteral("getDouble")};
    QList<ShownText> found;
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (relative.startsWith(skipped))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString source = sourceWithoutComments(QString::fromUtf8(file.readAll()));
        for (auto m = call.globalMatch(source); m.hasNext();) {
            const QRegularExpressionMatch match = m.next();
            const QStringList args = callArguments(source, match.capturedEnd());
            const QString where =
                relative + QLatin1Char(':') + QString::number(source.left(match.capturedStart()).count(QLatin1Char('\n')) + 1);
            if (args.size() > 1)
                found.append({fixedLiteral(args.at(1)), where});
            if (withText.contains(match.captured(1)) && args.size() > 2)
                found.append({fixedLiteral(args.at(2)), where});
        }
    }
    found.removeIf([](const ShownText& t) { return t.text.trimmed().isEmpty(); });
    return found;
}

// `english` as the dialog seam shows it in Bangla: the whole text where the tables have
// it, else each line on its own.
QString dialogWordsInBangla(const LanguageManager& lm, const QString& english)
{
    // The words drop-downs keep in English are only shown in a pop-up.
    const auto shownOnly = Phrasebook::shownOnlyTable().constFind(english.trimmed());
    if (shownOnly != Phrasebook::shownOnlyTable().constEnd())
        return shownOnly.value();
    const QString whole = lm.translate(QStringLiteral("bn"), english);
    if (whole != english || !english.contains(QLatin1Char('\n')))
        return whole;
    QStringList lines = english.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (!line.trimmed().isEmpty())
            line = lm.translate(QStringLiteral("bn"), line);
    }
    return lines.join(QLatin1Char('\n'));
}

// The lines of `shown` still in English: those with Latin letters that read as a line of
// `english`.
QStringList linesLeftInEnglish(const QString& english, const QString& shown)
{
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    QSet<QString> source;
    for (const QString& line : english.split(QLatin1Char('\n')))
        source.insert(line.trimmed());
    QStringList left;
    for (const QString& line : shown.split(QLatin1Char('\n'))) {
        if (line.contains(latin) && source.contains(line.trimmed()))
            left << line.trimmed();
    }
    return left;
}

} // namespace

class TstLanguageManager : public QObject
{
    Q_OBJECT
private slots:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void translate_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected");
        const QString dash = QStringLiteral("ড্যাশবোর্ড");
        QTest::newRow("en keeps English") << "en" << "Dashboard" << "Dashboard";
        QTest::newRow("bn translates") << "bn" << "Dashboard" << dash;
        QTest::newRow("BN is not bn") << "BN" << "Dashboard" << "Dashboard";
        QTest::newRow("empty code") << "" << "Dashboard" << "Dashboard";
        QTest::newRow("keys are case-sensitive") << "bn" << "dashboard" << "dashboard";
        QTest::newRow("two leading blanks -> one") << "bn" << "  Dashboard" << QStringLiteral(" ") + dash;
        QTest::newRow("one leading blank kept") << "bn" << " Dashboard" << QStringLiteral(" ") + dash;
        QTest::newRow("trailing blanks dropped") << "bn" << "Dashboard   " << dash;
        QTest::newRow("leading tab dropped") << "bn" << "\tDashboard" << dash;
        QTest::newRow("blank then tab: one blank") << "bn" << " \tDashboard" << QStringLiteral(" ") + dash;
        QTest::newRow("Discount never translated") << "bn" << "Discount" << "Discount";
        QTest::newRow("Discount with blanks unchanged") << "bn" << "  Discount " << "  Discount ";
        QTest::newRow("empty text") << "bn" << "" << "";
        QTest::newRow("brand maps to itself") << "bn" << "ORVANE" << "ORVANE";
        QTest::newRow("unknown text unchanged") << "bn" << "Frobnicate " << "Frobnicate ";
        QTest::newRow("given row: POS") << "bn" << "POS" << QStringLiteral("পয়েন্ট অব সেলস");
        QTest::newRow("given row: Google") << "bn" << "Continue with Google" << QStringLiteral("Google দিয়ে চালিয়ে যান");
        QTest::newRow("given row: paper size") << "bn" << "Choose paper size: A4, 80mm or 58mm thermal."
                                               << QStringLiteral("কাগজের সাইজ বেছে নিন: A4, ৮০মিমি বা ৫৮মিমি থার্মাল।");
        QTest::newRow("given row: all set") << "bn" << "You're all set!" << QStringLiteral("আপনি পুরোপুরি প্রস্তুত!");
        QTest::newRow("given row: loading") << "bn" << "Loading..." << QStringLiteral("লোড হচ্ছে...");
        // Templates of progress texts: looked up before their figures go in.
        QTest::newRow("progress template") << "bn" << "Importing %1 row(s)… %2%"
                                           << QStringLiteral("%1টি সারি ইমপোর্ট হচ্ছে… %2%");
        QTest::newRow("return form field") << "bn" << "Model" << QStringLiteral("মডেল");
        QTest::newRow("cash flow row") << "bn" << "Loans In / Out" << QStringLiteral("ঋণ গ্রহণ / প্রদান");
        // A row of several lines keeps its line breaks on both sides.
        QTest::newRow("message of several lines")
            << "bn" << "Turn Warehouse Management off?\n\nMove the stock kept in the other warehouses to the Main Store?"
            << QStringLiteral("ওয়্যারহাউস ম্যানেজমেন্ট বন্ধ করতে চাইছেন?\n\nঅন্য ওয়্যারহাউসে থাকা স্টক মেইন স্টোরে সরিয়ে নিতে চান?");
    }
    void translate()
    {
        QFETCH(QString, language);
        QFETCH(QString, source);
        QFETCH(QString, expected);
        LanguageManager lm;
        QCOMPARE(lm.translate(language, source), expected);
        // The object's own language plays no part.
        lm.setLanguage(QStringLiteral("bn"));
        QCOMPARE(lm.translate(language, source), expected);
    }

    void languageDefaultsToEnglish()
    {
        LanguageManager lm;
        QCOMPARE(lm.language(), QStringLiteral("en"));
    }

    void setLanguageNormalisesStoresAndSignalsOnce()
    {
        LanguageManager lm;
        QSignalSpy spy(&lm, &LanguageManager::languageChanged);
        lm.setLanguage(QStringLiteral("bn"));
        lm.setLanguage(QStringLiteral("bn"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(machineSettings().value(QStringLiteral("language")).toString(), QStringLiteral("bn"));
        lm.setLanguage(QStringLiteral("BN")); // anything but "bn" means English
        QCOMPARE(lm.language(), QStringLiteral("en"));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(machineSettings().value(QStringLiteral("language")).toString(), QStringLiteral("en"));
        // The property serves script bindings.
        QCOMPARE(lm.property("language").toString(), QStringLiteral("en"));
        QVERIFY(lm.setProperty("language", QStringLiteral("bn")));
        QCOMPARE(spy.count(), 3);
    }

    void storedCodeIsReadOnceAndNotValidated()
    {
        machineSettings().setValue(QStringLiteral("language"), QStringLiteral("fr"));
        LanguageManager lm;
        QCOMPARE(lm.language(), QStringLiteral("fr"));
        QSignalSpy spy(&lm, &LanguageManager::languageChanged);
        lm.setLanguage(QStringLiteral("en"));
        QCOMPARE(lm.language(), QStringLiteral("en"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(machineSettings().value(QStringLiteral("language")).toString(), QStringLiteral("en"));
        // Another object changing the key later is not seen by an existing one.
        LanguageManager other;
        other.setLanguage(QStringLiteral("bn"));
        QCOMPARE(lm.language(), QStringLiteral("en"));
    }

    void metaObjectOrder()
    {
        const QMetaObject& mo = LanguageManager::staticMetaObject;
        const int first = mo.methodOffset();
        QCOMPARE(mo.method(first).name(), QByteArray("languageChanged"));
        QCOMPARE(mo.method(first + 1).name(), QByteArray("translate"));
        QCOMPARE(mo.method(first + 1).parameterNames(), (QList<QByteArray>{"language", "source"}));
        QCOMPARE(mo.method(first + 2).name(), QByteArray("setLanguage"));
    }

    // The data file itself: every row has a Bengali text, no key is written twice, and
    // the Bengali keeps the table's writing rules.
    void phraseTableIsComplete()
    {
        const QList<Phrasebook::Row> rows = Phrasebook::interfaceRows();
        QCOMPARE(rows.size(), 4634);
        QSet<QString> seen;
        QStringList identity;
        for (const Phrasebook::Row& row : rows) {
            QVERIFY2(!row.english.isEmpty(), "empty key");
            QVERIFY2(!row.bengali.trimmed().isEmpty(), qPrintable(QStringLiteral("no Bengali for: ") + row.english));
            QVERIFY2(!seen.contains(row.english), qPrintable(QStringLiteral("key twice: ") + row.english));
            seen.insert(row.english);
            if (row.english == row.bengali)
                identity << row.english;
            if (row.english.endsWith(QLatin1Char('.')) && !row.english.endsWith(QLatin1String("...")))
                QVERIFY2(row.bengali.endsWith(QChar(0x0964)), qPrintable(QStringLiteral("no danda: ") + row.bengali));
            // Digits in running text are Bengali; only codes such as A4 and D-INV-00001 keep theirs.
            QString rest = row.bengali;
            rest.remove(QStringLiteral("A4")).remove(QStringLiteral("D-INV-00001"));
            // The places a message fills in ("%1") are not digits of the text.
            rest.remove(QRegularExpression(QStringLiteral("%[1-9]")));
            // Nor are the colours of a line's markup (#b45309).
            rest.remove(QRegularExpression(QStringLiteral("#[0-9a-fA-F]{6}\\b")));
            // Nor are the names of keys (F5).
            rest.remove(QRegularExpression(QStringLiteral("\\bF[0-9]{1,2}\\b")));
            QVERIFY2(!rest.contains(QRegularExpression(QStringLiteral("[0-9]"))),
                     qPrintable(QStringLiteral("Latin digits: ") + row.bengali));
        }
        identity.sort();
        QCOMPARE(identity, (QStringList{QStringLiteral("EN"), QStringLiteral("ORVANE"), QStringLiteral("বাংলা")}));
        QCOMPARE(Phrasebook::interfaceTable().size(), rows.size());
    }

    // A pop-up a page opens is in the window's language as much as the page is: every fixed
    // title and message handed to the dialog seam has its Bengali row. The Backup page's
    // pop-ups are checked by that page's own tests.
    void dialogTextsHaveBengali()
    {
        const QString root = QStringLiteral(ORVANE_SOURCE_DIR "/src");
        const QList<ShownText> texts = fixedDialogTexts(root, QStringLiteral("pages/backup/"));
        // The scan finds the pages' dialogs at all (a broken pattern would find none).
        QVERIFY2(texts.size() > 400, qPrintable(QString::number(texts.size())));
        static const QRegularExpression bengali(QStringLiteral("[\u0980-\u09FF]"));
        LanguageManager lm;
        QStringList missing;
        QSet<QString> reported;
        for (const ShownText& t : texts) {
            // Written in Bengali in the code already: shown as written.
            if (t.text.contains(bengali) || reported.contains(t.text))
                continue;
            const QStringList left = linesLeftInEnglish(t.text, dialogWordsInBangla(lm, t.text));
            if (left.isEmpty())
                continue;
            reported.insert(t.text);
            QString shown = t.text;
            missing << t.where + QStringLiteral(": ") + shown.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        }
        missing.sort();
        // The test log cuts a long failure message short: each text is also a line of its own.
        for (const QString& line : std::as_const(missing))
            qWarning().noquote() << "no Bengali:" << line;
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("%1 dialog text(s) without Bengali:\n").arg(missing.size())
                                               + missing.join(QLatin1Char('\n'))));
    }

    void tourTextsAreComplete()
    {
        const QList<Phrasebook::Row> rows = Phrasebook::tourRows();
        QVERIFY(rows.size() >= 130);
        QSet<QString> seen;
        for (const Phrasebook::Row& row : rows) {
            QVERIFY2(!row.bengali.trimmed().isEmpty(), qPrintable(QStringLiteral("no Bengali for: ") + row.english));
            QVERIFY2(row.bengali != row.english, qPrintable(QStringLiteral("untranslated: ") + row.english));
            QVERIFY2(!seen.contains(row.english), qPrintable(QStringLiteral("key twice: ") + row.english));
            seen.insert(row.english);
        }
        QCOMPARE(Phrasebook::tourBengali(QStringLiteral("Step 1: Add your first product")),
                 QStringLiteral("ধাপ ১: প্রথম প্রোডাক্ট যোগ করুন"));
        QCOMPARE(Phrasebook::tourBengali(QStringLiteral("Finish")), QStringLiteral("শেষ করুন"));
        QCOMPARE(Phrasebook::tourBengali(QStringLiteral("Skip guide")), QStringLiteral("গাইড বন্ধ করুন"));
        QVERIFY(Phrasebook::tourBengali(QStringLiteral("no such text")).isEmpty());
        // Tour texts do not leak into the interface table.
        LanguageManager lm;
        QCOMPARE(lm.translate(QStringLiteral("bn"), QStringLiteral("Skip guide")), QStringLiteral("Skip guide"));
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_GUILESS_MAIN(TstLanguageManager)
#include "tst_languagemanager.moc"
