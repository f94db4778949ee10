#include "pages/shared/stockformkit.h"
#include "support/testmain.h"

#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>

using namespace StockFormKit;

class TestStockFormKit : public QObject
{
    Q_OBJECT

private slots:
    void formatRate_data();
    void formatRate();
    void rateSpinBoxText();
    void fieldGroupStylesOnlyInputs();
    void buttonSizes();
    void chevronDrawnOnceOutsideSharedTemp();
};

void TestStockFormKit::formatRate_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("half") << 2.5 << "2.5";
    QTest::newRow("whole") << 3.0 << "3";
    QTest::newRow("zeros before the point stay") << 1000.0 << "1000";
    QTest::newRow("below six decimals rounds to 0") << 0.0000004 << "0";
    QTest::newRow("six decimals kept") << 0.125001 << "0.125001";
}

void TestStockFormKit::formatRate()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(StockFormKit::formatRate(value), expected);
}

void TestStockFormKit::rateSpinBoxText()
{
    RateSpinBox spin;
    QCOMPARE(QString::fromLatin1(spin.metaObject()->className()), QStringLiteral("QDoubleSpinBox"));
    spin.setLocale(QLocale::c());
    QCOMPARE(spin.text(), QStringLiteral("1"));
    spin.setValue(0.5);
    QCOMPARE(spin.text(), QStringLiteral("0.5"));
    spin.setLocale(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(spin.textFromValue(0.5), QStringLiteral("0,5"));
    spin.setValue(0);
    QCOMPARE(spin.value(), 0.000001);
    spin.setValue(5e9);
    QCOMPARE(spin.value(), 1000000000.0);
}

void TestStockFormKit::fieldGroupStylesOnlyInputs()
{
    auto* spin = new RateSpinBox;
    std::unique_ptr<QWidget> group(fieldGroup(QStringLiteral("Rate"), spin, true));
    auto* caption = group->findChild<QLabel*>();
    QVERIFY(caption->text().startsWith(QStringLiteral("Rate <span style='color:#EF4444'>*</span>")));
    QCOMPARE(spin->buttonSymbols(), QAbstractSpinBox::NoButtons);
    QCOMPARE(spin->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QVERIFY(spin->styleSheet().contains(QStringLiteral("min-height:36px; max-height:36px;")));
    QVERIFY(spin->styleSheet().startsWith(QStringLiteral("QDoubleSpinBox {")));

    auto* label = new QLabel(QStringLiteral("x"));
    std::unique_ptr<QWidget> plain(fieldGroup(QStringLiteral("Note"), label, false));
    QCOMPARE(plain->findChildren<QLabel*>().first()->text(), QStringLiteral("Note"));
    QVERIFY(label->styleSheet().isEmpty());
    QVERIFY(label->maximumHeight() != kFieldH);
}

void TestStockFormKit::buttonSizes()
{
    std::unique_ptr<QPushButton> edit(rowActionButton(QStringLiteral("Edit"), false));
    QFont f = edit->font();
    QCOMPARE(f.pixelSize(), 12);
    QVERIFY(f.bold());
    QCOMPARE(edit->height(), 28);
    QCOMPARE(edit->width(), QFontMetrics(f).horizontalAdvance(QStringLiteral("Edit")) + 28);

    std::unique_ptr<QPushButton> plus(glyphButton(QStringLiteral("+"), 36, "#2563EB", "#ffffff", "#1D4ED8"));
    QCOMPARE(plus->size(), QSize(36, 36));
    QCOMPARE(plus->font().pixelSize(), 18);
    QVERIFY(plus->styleSheet().contains(QStringLiteral("border-radius:12px")));
    std::unique_ptr<QPushButton> small(glyphButton(QStringLiteral("+"), 20, "#000", "#fff", "#111"));
    QCOMPARE(small->font().pixelSize(), 14);

    std::unique_ptr<QPushButton> ok(primaryButton(QStringLiteral("Save")));
    QCOMPARE(ok->height(), kBarBtnH);
    QVERIFY(ok->objectName().isEmpty());
}

void TestStockFormKit::chevronDrawnOnceOutsideSharedTemp()
{
    QComboBox a;
    QComboBox b;
    styleField(&a);
    const QString path = chevronPath();
    QVERIFY(!path.isEmpty());
    QVERIFY(!path.contains(QLatin1Char('\\')));
    QVERIFY(a.styleSheet().contains(QStringLiteral("image:url(%1)").arg(path)));
    QVERIFY(QFile::exists(path));
    QVERIFY(!path.endsWith(QStringLiteral("/orvane_chevron_down.png")));
    const QDateTime written = QFileInfo(path).lastModified();
    styleField(&b);
    QCOMPARE(chevronPath(), path);
    QCOMPARE(QFileInfo(path).lastModified(), written);
    QImage img(path);
    QCOMPARE(img.size(), QSize(24, 24));
    QVERIFY(qAlpha(img.pixel(12, 14)) > 0); // the chevron's tip
    QCOMPARE(qAlpha(img.pixel(1, 1)), 0);
}

ORVANE_TEST_MAIN(TestStockFormKit)
#include "tst_stockformkit.moc"
