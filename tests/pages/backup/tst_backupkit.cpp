/*
 * Checks the small builders and the toast of BackupKit by themselves, without a panel or a
 * database. Each case builds a widget, finds its labels by object name and compares text, style or
 * place, so the kit's names such as "badge", "sectionSubtitle" and "toastText" are part of what is
 * tested. Widgets returned by the builders belong to the case, which holds them in a unique_ptr; a
 * toast belongs to the widget it is shown over and goes away by itself.
 */
#include "support/testmain.h"

#include "pages/backup/backupkit.h"

#include <QLabel>
#include <QPushButton>

#include <memory>

using namespace BackupKit;

class TstBackupKit : public QObject
{
    Q_OBJECT

private slots:
    void badgeByStatus_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<QString>("text");
        // The rows fix the order of the rules, not just their wording: a verified entry reads as a
        // success even with the status "Failed", and "Pending Drive", which matches two rules,
        // must come out as pending.
        QTest::newRow("verification wins") << "Failed" << true << "✓ Success";
        QTest::newRow("success unverified is neutral") << "Success" << false << "● Success";
        QTest::newRow("fail inside a word, any case") << "UPLOADFAILURE" << false << "✕ Failed";
        QTest::newRow("pending before drive") << "Pending Drive" << false << "⏳ Pending";
        QTest::newRow("drive") << "Google Drive" << false << "☁ Cloud";
    }
    void badgeByStatus()
    {
        QFETCH(QString, status);
        QFETCH(bool, verified);
        QFETCH(QString, text);
        std::unique_ptr<QWidget> badge(makeBadgeByStatus(status, verified));
        QCOMPARE(badge->findChild<QLabel*>(QStringLiteral("badge"))->text(), text);
    }

    void badgeBorderOnlyWhenGiven()
    {
        std::unique_ptr<QWidget> plain(makeBadge(QStringLiteral("x"), QStringLiteral("#fff"), QStringLiteral("#000"), QString()));
        std::unique_ptr<QWidget> framed(makeBadge(QStringLiteral("x"), QStringLiteral("#fff"), QStringLiteral("#000"),
                                                  QStringLiteral("#abcdef")));
        // The colon matters: "border-radius:" does not contain "border:", so only a real border
        // counts.
        QVERIFY(!plain->findChild<QLabel*>()->styleSheet().contains(QStringLiteral("border:")));
        QVERIFY(framed->findChild<QLabel*>()->styleSheet().contains(QStringLiteral("border: 1px solid #abcdef;")));
    }

    void sectionHeaderSubtitleOnlyWhenGiven()
    {
        std::unique_ptr<QWidget> bare(sectionHeader(QStringLiteral("📦"), QStringLiteral("T"), Theme::Primary, QString()));
        std::unique_ptr<QWidget> full(
            sectionHeader(QStringLiteral("📦"), QStringLiteral("T"), Theme::Primary, QStringLiteral("Sub")));
        QVERIFY(!bare->findChild<QLabel*>(QStringLiteral("sectionSubtitle")));
        QCOMPARE(full->findChild<QLabel*>(QStringLiteral("sectionSubtitle"))->text(), QStringLiteral("Sub"));
    }

    void toastPlacementAndLife()
    {
        // With no widget to show over, the call has to return without doing anything.
        Toast::show(nullptr, Toast::Info, QStringLiteral("nobody sees this"), 100);
        QWidget narrow;
        narrow.resize(60, 200);
        Toast::show(&narrow, Toast::Error, QStringLiteral("<b>not markup</b>"), 50);
        const auto toasts = narrow.findChildren<Toast*>();
        QCOMPARE(toasts.size(), 1);
        // Centred, x would be (60 - width) / 2, which is below 20 for a toast wider than 20; the
        // left edge stops at 20 instead.
        QCOMPARE(toasts.first()->pos(), QPoint(20, 28));
        auto* text = toasts.first()->findChild<QLabel*>(QStringLiteral("toastText"));
        QCOMPARE(text->textFormat(), Qt::PlainText);
        QCOMPARE(toasts.first()->findChild<QLabel*>(QStringLiteral("toastIcon"))->text(), QStringLiteral("✕"));
        // findChildren also finds hidden children, so this waits until the toast is deleted, not
        // merely hidden.
        QTRY_VERIFY(narrow.findChildren<Toast*>().isEmpty());

        QWidget wide;
        wide.resize(1000, 200);
        Toast::show(&wide, Toast::Success, QStringLiteral("ok"), 1000);
        Toast* t = wide.findChild<Toast*>();
        // There is room here, so the toast is centred, with the same whole-number division as the
        // check.
        QCOMPARE(t->x(), (1000 - t->width()) / 2);
    }

    void checkIndicatorIsCachedAndPrivate()
    {
        const QString first = checkIndicatorCss();
        QVERIFY(first.startsWith(QStringLiteral("QCheckBox::indicator { width:20px; height:20px; }")));
        QVERIFY(!first.contains(QStringLiteral("orvane_ui")));
        QVERIFY(first.contains(QStringLiteral("indicator:checked { image: url(\"")));
        // A second call must give the very same text, the image path included.
        QCOMPARE(checkIndicatorCss(), first);
        QVERIFY(checkStyle().endsWith(first));
    }

    void buttonsAreFixedSize()
    {
        std::unique_ptr<QPushButton> b(makeBtn(QStringLiteral("Go"), QStringLiteral("#2563eb"), true, 120));
        QCOMPARE(b->height(), 34);
        QCOMPARE(b->minimumWidth(), 120);
        QCOMPARE(b->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        // 100 is the factor that changes nothing, so the colour comes back in the same spelling.
        QCOMPARE(lighter(QStringLiteral("#2563eb"), 100), QStringLiteral("#2563eb"));
    }
};

ORVANE_TEST_MAIN(TstBackupKit)
#include "tst_backupkit.moc"
