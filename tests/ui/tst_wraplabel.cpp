// The wrapped label that keeps the heights it was asked for: the same heights as a plain
// label's for every width, and new ones once what they depend on changed.

#include "support/testmain.h"

#include "ui/wraplabel.h"

#include <QTest>

namespace {

const QString kLongPlain = QStringLiteral(
    "Stored at: /home/shop/.local/share/backups — the folder every backup of this machine is written to");
const QString kLongRich = QStringLiteral(
    "Click <b>Connect Google Drive</b> to enable cloud backups. Your backups will be automatically synced.");

void copyLook(const QLabel& from, QLabel& to)
{
    to.setTextFormat(from.textFormat());
    to.setText(from.text());
    to.setWordWrap(from.wordWrap());
    to.setStyleSheet(from.styleSheet());
    to.setFont(from.font());
    to.setMargin(from.margin());
    to.setIndent(from.indent());
}

// The heights of `label` and of a plain QLabel made the same, over a range of widths, each
// width asked twice (the second answer is the kept one).
void compareHeights(const WrapLabel& label)
{
    QLabel plain;
    copyLook(label, plain);
    for (int width : {60, 120, 121, 240, 480, 960, 120}) {
        QCOMPARE(label.heightForWidth(width), plain.heightForWidth(width));
        QCOMPARE(label.heightForWidth(width), plain.heightForWidth(width));
    }
}

} // namespace

class TstWrapLabel : public QObject
{
    Q_OBJECT

private slots:
    void heightsMatchAPlainLabel_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("sheet");
        QTest::newRow("plain text") << kLongPlain << int(Qt::PlainText) << QString();
        QTest::newRow("rich text") << kLongRich << int(Qt::RichText) << QString();
        QTest::newRow("rich text, padded")
            << kLongRich << int(Qt::AutoText) << QStringLiteral("QLabel { padding:10px 14px; font-size:12px; }");
        QTest::newRow("one word") << QStringLiteral("Never") << int(Qt::PlainText) << QString();
    }

    void heightsMatchAPlainLabel()
    {
        QFETCH(QString, text);
        QFETCH(int, format);
        QFETCH(QString, sheet);
        WrapLabel label;
        QVERIFY(label.wordWrap());
        label.setTextFormat(Qt::TextFormat(format));
        label.setText(text);
        label.setStyleSheet(sheet);
        label.ensurePolished();
        compareHeights(label);
    }

    // A kept height is never answered for what no longer holds: the text, its format, the
    // wrapping, the font, the style's padding and the margins each change the answer.
    void changesAreNotAnsweredFromOldHeights()
    {
        WrapLabel label(kLongPlain);
        label.ensurePolished();
        const int narrow = label.heightForWidth(120);
        QVERIFY(narrow > label.heightForWidth(960));

        label.setText(kLongPlain + QLatin1Char(' ') + kLongPlain);
        QVERIFY(label.heightForWidth(120) > narrow);
        compareHeights(label);

        label.setText(kLongRich);
        label.setTextFormat(Qt::RichText);
        compareHeights(label);

        QFont bigger = label.font();
        bigger.setPixelSize(24);
        label.setFont(bigger);
        compareHeights(label);

        label.setStyleSheet(QStringLiteral("QLabel { padding:20px; }"));
        label.ensurePolished();
        compareHeights(label);

        label.setMargin(9);
        compareHeights(label);
        label.setIndent(30);
        compareHeights(label);

        label.setWordWrap(false);
        compareHeights(label);
    }
};

ORVANE_TEST_MAIN(TstWrapLabel)
#include "tst_wraplabel.moc"
