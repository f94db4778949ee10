#include "support/testenvironment.h"
#include "support/testmain.h"
#include "ui/languagemanager.h"
#include "ui/machinesettings.h"
#include "ui/phrasebook.h"

#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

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
        QCOMPARE(rows.size(), 3844);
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
