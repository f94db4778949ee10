// The print records of a repair job and the helpers its documents share: how a job record
// becomes an Info, dates, money, payment state, colours, fonts, wrapping and label sizes.

#include "printing/jobprint.h"
#include "support/testmain.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

// Builds a complete job record and lays the overrides on top, so a test row names just the keys it
// is about. There is no paid_amount, advance or due_discount among the defaults; a row about money
// has to bring them itself, against the default cost of 1000.
QVariantMap jobRecord(const QVariantMap& overrides)
{
    QVariantMap job{{"job_id", "JS-2026-000001"},  {"status", "Received"},
                    {"priority", "High"},          {"repair_type", "Warranty"},
                    {"device_category", "Phone"},  {"device_brand", "Acme"},
                    {"device_model", "X1"},        {"estimated_cost", 1000.0},
                    {"job_date", "2025-03-05 14:07:00"}};
    // insert() replaces the value of a key that is already there, which is why the loop has to
    // come after the defaults. An override with a null QVariant keeps its key and loses its value,
    // so it stands for an empty database column, not for an absent one.
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        job.insert(it.key(), it.value());
    return job;
}

JobPrint::Info infoWith(double cost, double paid, double due)
{
    JobPrint::Info i;
    i.cost = cost;
    i.paid = paid;
    i.due = due;
    return i;
}

// 7992 dots a metre is 203 dpi (203 / 0.0254 = 7992.1). Point sizes are turned into pixels through
// this value, so 12 pt comes to about 34 pixels here, and the widths given in the font tests are
// pixels of this device. The white fill is needed because a new QImage holds uninitialised memory.
QImage deviceAt203Dpi()
{
    QImage img(400, 400, QImage::Format_RGB32);
    img.setDotsPerMeterX(7992);
    img.setDotsPerMeterY(7992);
    img.fill(Qt::white);
    return img;
}

// Ink is a pixel darker than mid grey, so the faint edge of a smoothed letter does not count on
// its own. The scan stops at the first hit, and an image with no pixels has no ink.
bool hasInk(const QImage& img)
{
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (qGray(img.pixel(x, y)) < 128)
                return true;
        }
    }
    return false;
}

} // namespace

// Qt Test runs each private slot as a test of its own; a slot whose name ends in _data fills the
// table for the slot of the same name, which then runs once for each row. Renaming one of such a
// pair without the other breaks the link.
class JobPrintRecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void makeInfoReadsTheJob_data()
    {
        QTest::addColumn<QVariantMap>("overrides");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        // The values must be streamed in the order of the columns above. The expected value
        // travels as a QVariant, so texts and amounts can share one table.
        const auto row = [](const char* name, const QVariantMap& o, const char* field, const QVariant& v) {
            QTest::newRow(name) << o << QString::fromLatin1(field) << v;
        };
        const QVariantMap blanks{{"status", " "}, {"priority", ""}, {"repair_type", "  "}, {"device_category", ""}};
        row("blank status", blanks, "status", "Received");
        row("blank priority", blanks, "priority", "Medium");
        row("blank repair type", blanks, "repairType", "Non-Warranty");
        row("blank category", blanks, "category", "Device");
        row("status trimmed", {{"status", "  Ready "}}, "status", "Ready");
        row("brand without model", {{"device_model", ""}}, "product", "Acme");
        row("no brand or model", {{"device_brand", ""}, {"device_model", QVariant()}, {"product_name", "Tab 7"}},
            "product", "Tab 7");
        row("sale serial when none", {{"serial_number", ""}, {"sale_serial", "SN-1"}}, "serial", "SN-1");
        // A serial of one space counts as present: it is neither trimmed nor replaced by the sale
        // serial, unlike the status, which is trimmed. The fallback is for an empty serial.
        row("blank serial kept", {{"serial_number", " "}, {"sale_serial", "SN-1"}}, "serial", " ");
        // A phone is known by its IMEI: it is printed where the device has no serial, and
        // after the serial where it has both.
        row("IMEI of a device without serial", {{"serial_number", ""}, {"device_imei", "356789012345678"}}, "serial",
            "356789012345678");
        row("serial and IMEI", {{"serial_number", "SN-9"}, {"device_imei", "356789012345678"}}, "serial",
            "SN-9 / 356789012345678");
        row("IMEI before the sold serial", {{"serial_number", ""}, {"device_imei", "3567"}, {"sale_serial", "SN-1"}},
            "serial", "3567");
        // A job stored with its day alone was taken in when it was written, that day; a job
        // dated another day has no time, never midnight.
        row("time of a job stored by day", {{"job_date", "2025-03-05"}, {"created_at", "2025-03-05 11:30:00"}}, "time",
            "11:30 AM");
        row("no time of a back-dated job", {{"job_date", "2025-03-01"}, {"created_at", "2025-03-05 11:30:00"}}, "time",
            "");
        row("date of a job stored by day", {{"job_date", "2025-03-01"}}, "date", "01 Mar 2025");
        row("date", {}, "date", "05 Mar 2025");
        row("time", {}, "time", "02:07 PM");
        row("ISO date", {{"job_date", "2025-03-05T14:07:00"}}, "time", "02:07 PM");
        row("date without seconds", {{"job_date", "2025-03-05 14:07"}}, "date", "05 Mar 2025");
        // A date that cannot be parsed is shown by its first ten characters, the length of
        // yyyy-MM-dd. "yesterday" has nine letters, so the tenth character is the space and it
        // stays in the result.
        row("unreadable date", {{"job_date", "yesterday at noon"}}, "date", "yesterday ");
        row("no time of an unreadable date", {{"job_date", "yesterday"}}, "time", "");
        row("delivery", {{"delivery_date", "2025-12-31 09:00:00"}}, "delivery", "31 Dec 2025");
        row("prepared by", {{"created_by", "Rina"}}, "preparedBy", "Rina");
        row("prepared by nobody", {{"created_by", "  "}}, "preparedBy", "Admin");
        row("problem trimmed", {{"problem", " no power "}}, "problem", "no power");
        // With nothing in paid_amount the advance stands in for it: 300 is paid, and the next row
        // finds 1000 - 300 = 700 still due.
        row("advance when nothing paid", {{"paid_amount", 0}, {"advance", 300}}, "paid", 300.0);
        row("due from the advance", {{"paid_amount", 0}, {"advance", 300}}, "due", 700.0);
        // 1200 paid on a cost of 1000 gives a due of 0; the due is held at zero and does not turn
        // into -200.
        row("overpaid", {{"paid_amount", 1200}}, "due", 0.0);
        row("cost not numeric", {{"estimated_cost", "abc"}}, "cost", 0.0);
        // What was settled at collection counts the discount: the cash is the rest.
        row("cash apart from the discount", {{"paid_amount", 900}, {"advance", 900}, {"due_discount", 100}}, "paid",
            800.0);
        row("discount", {{"paid_amount", 900}, {"due_discount", 100}}, "discount", 100.0);
        // The 900 settled already contains the 100 discount, so the due is 1000 - 900 = 100.
        // Taking the discount off once more would give 0 here, and the cash of 800 alone would
        // give 200.
        row("discount settles the due", {{"paid_amount", 900}, {"due_discount", 100}}, "due", 100.0);
        row("no discount", {{"paid_amount", 400}}, "discount", 0.0);
    }
    void makeInfoReadsTheJob()
    {
        QFETCH(QVariantMap, overrides);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        const JobPrint::Info i = JobPrint::makeInfo(jobRecord(overrides), {});
        // One hash of the fields by name lets a single test body serve the whole table. A new
        // field to be checked by a row has to be entered here as well.
        const QHash<QString, QVariant> fields{
            {"status", i.status},       {"priority", i.priority}, {"repairType", i.repairType},
            {"category", i.category},   {"product", i.product},   {"serial", i.serial},
            {"date", i.date},           {"time", i.time},         {"delivery", i.delivery},
            {"preparedBy", i.preparedBy}, {"problem", i.problem}, {"paid", i.paid},
            {"due", i.due},             {"cost", i.cost},         {"discount", i.discount},
        };
        // value() returns an invalid QVariant for an unknown key, so a misspelt field name in a
        // row is caught here and not reported as a wrong value.
        QVERIFY(fields.contains(field));
        QCOMPARE(fields.value(field), expected);
    }

    void makeInfoKeepsTheParts()
    {
        const QList<JobPrint::Part> parts{{QStringLiteral("Battery"), 2, QStringLiteral("original")}};
        const JobPrint::Info i = JobPrint::makeInfo(jobRecord({}), parts);
        QCOMPARE(i.parts.size(), 1);
        QCOMPARE(i.parts.first().name, QStringLiteral("Battery"));
        QCOMPARE(i.id, QStringLiteral("JS-2026-000001"));
    }

    void payState_data()
    {
        QTest::addColumn<double>("cost");
        QTest::addColumn<double>("paid");
        QTest::addColumn<QString>("state");
        QTest::newRow("no charge though paid") << 0.0 << 50.0 << "NO CHARGE";
        QTest::newRow("paid in full") << 500.0 << 500.0 << "PAID IN FULL";
        // The limit lies just above one cent: 0.01 paid of 500 still reads as unpaid, and 0.02 is
        // the first amount that counts as a part payment. A comparison with zero would fail this
        // row.
        QTest::newRow("one cent is unpaid") << 500.0 << 0.01 << "UNPAID";
        QTest::newRow("two cents are partial") << 500.0 << 0.02 << "PARTIAL PAID";
    }
    void payState()
    {
        QFETCH(double, cost);
        QFETCH(double, paid);
        QFETCH(QString, state);
        // The due is worked out from the other two and held at zero, so the row with no cost and
        // 50 paid passes a due of 0 instead of -50. That row also shows that a cost of zero
        // decides before the payment is looked at.
        QCOMPARE(JobPrint::payState(infoWith(cost, paid, std::max(0.0, cost - paid))), state);
    }

    void statusColor_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("colour");
        QTest::newRow("waiting") << "Waiting for Parts" << "#d97706";
        // This text holds the words of two rules. Ready has to be tested before repair, or the job
        // would get #0891b2, the colour of one still in repair.
        QTest::newRow("ready before repair") << "Repair Ready" << "#16a34a";
        QTest::newRow("delivered") << "Delivered" << "#15803d";
        QTest::newRow("cancelled") << "CANCELLED" << "#dc2626";
        QTest::newRow("testing") << "Testing" << "#7c3aed";
        QTest::newRow("diagnosis") << "Diagnosis" << "#9333ea";
        QTest::newRow("in repair") << "In Repair" << "#0891b2";
        // A status that matches no rule still needs a colour, and the empty one gets #2563eb, a
        // value that no other row uses.
        QTest::newRow("empty") << "" << "#2563eb";
    }
    void statusColor()
    {
        QFETCH(QString, status);
        QFETCH(QString, colour);
        QCOMPARE(JobPrint::statusColor(status), colour);
    }

    void textHelpers()
    {
        QCOMPARE(JobPrint::money(JobPrint::Shop(), 1234.5), QStringLiteral("\u09F3 1234.50"));
        JobPrint::Shop dollars;
        dollars.currency = QStringLiteral("$");
        // The minus sign stays with the digits, after the currency and its space, and two decimals
        // are written even for a whole amount.
        QCOMPARE(JobPrint::money(dollars, -3), QStringLiteral("$ -3.00"));
        QCOMPARE(JobPrint::nonEmpty(QStringLiteral("  a b "), QStringLiteral("x")), QStringLiteral("a b"));
        // The fallback is handed back exactly as given, with its spaces, while a value that is
        // present is trimmed at both ends and keeps its inner space.
        QCOMPARE(JobPrint::nonEmpty(QStringLiteral(" \t"), QStringLiteral(" x ")), QStringLiteral(" x "));
        QCOMPARE(JobPrint::e(QStringLiteral("<a href=\"x\">&</a>")),
                 QStringLiteral("&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;"));
        QVERIFY(JobPrint::imageToDataUri(QImage()).isEmpty());
        // The text has the right shape but 30 February does not exist. The result must be invalid,
        // not a date moved on into March.
        QVERIFY(!JobPrint::parseDateTime(QStringLiteral("2025-02-30 10:00:00")).isValid());
        const JobPrint::Shop plain;
        QVERIFY(plain.logo.isNull());
        QVERIFY(plain.name.isEmpty());
    }

    void labelSizes()
    {
        QCOMPARE(JobPrint::LabelSize::normalize(QStringLiteral(" Large ")), QStringLiteral("large"));
        // A size that is not known becomes small, so a stored setting with an odd value still
        // gives a printable label. mm() follows the same rule below: "huge" measures 38 x 25 mm,
        // the small label.
        QCOMPARE(JobPrint::LabelSize::normalize(QStringLiteral("A4")), QStringLiteral("small"));
        QCOMPARE(JobPrint::LabelSize::normalize(QString()), QStringLiteral("small"));
        QCOMPARE(JobPrint::LabelSize::mm(QStringLiteral("medium")), QSizeF(50, 30));
        QCOMPARE(JobPrint::LabelSize::mm(QStringLiteral("huge")), QSizeF(38, 25));
        QCOMPARE(JobPrint::LabelSize::title(QStringLiteral("LARGE")), QStringLiteral("70 x 40 mm"));
        QCOMPARE(JobPrint::LabelSize::marginMm(), 0.0);
    }

    void fontsShrinkToFit()
    {
        QImage img = deviceAt203Dpi();
        const QFont twelve = JobPrint::mkFont(QStringLiteral("Arial"), 12, true);
        QVERIFY(twelve.bold());
        QCOMPARE(twelve.pointSizeF(), 12.0);
        const QString text(200, QLatin1Char('W'));
        // 200 letters cannot fit 50 pixels at any size from 12 down to 8 points. The minimum is
        // returned although the text is still too wide, so a caller has to elide or clip after
        // fitting.
        QCOMPARE(JobPrint::fitFont(&img, twelve, text, 50, 8).pointSizeF(), 8.0);
        QCOMPARE(JobPrint::fitFont(&img, twelve, QStringLiteral("W"), 500, 8).pointSizeF(), 12.0);
        // Eight letters in 200 pixels leave 25 for each, while 12 points is about 34 pixels at 203
        // dpi. This case has to land between the two bounds, so it checks the measured width and
        // not a fixed point size, which depends on the installed font.
        const QFont fitted = JobPrint::fitFont(&img, twelve, QStringLiteral("WWWWWWWW"), 200, 4);
        QVERIFY(QFontMetricsF(fitted, &img).horizontalAdvance(QStringLiteral("WWWWWWWW")) <= 200);
        QVERIFY(fitted.pointSizeF() < 12.0);
        // The width of 500 is no obstacle for one letter, so it is the height of 20 pixels that
        // forces the size down. This tells the box version apart from fitFont, which left the same
        // letter at 12 points.
        const QFont boxed = JobPrint::fitFontBox(&img, twelve, QStringLiteral("W"), 500, 20, 4);
        QVERIFY(QFontMetricsF(boxed, &img).height() <= 20);
        const QString elided = JobPrint::elide(&img, twelve, text, 100);
        QVERIFY(elided.endsWith(QChar(0x2026)));
        QCOMPARE(JobPrint::elide(&img, twelve, QStringLiteral("W"), 100), QStringLiteral("W"));
    }

    void wrapsWordsIntoLines()
    {
        QImage img = deviceAt203Dpi();
        QPainter p(&img);
        const QFont f = JobPrint::mkFont(QStringLiteral("Courier New"), 8.5, false);
        const double line = QFontMetricsF(f, &img).lineSpacing();
        // The line holds "word word", nine characters, with one pixel to spare for rounding. In a
        // fixed pitch 30 letters then break as 9 + 9 + 9 + 3, the four lines expected below. The
        // height of 10 is less than one line and does not limit the result.
        const QRectF narrow(0, 0, QFontMetricsF(f, &img).horizontalAdvance(QStringLiteral("word word")) + 1, 10);
        QCOMPARE(JobPrint::drawWrapped(p, narrow, QString(), f, 3, Qt::AlignLeft, false), line);
        QCOMPARE(JobPrint::drawWrapped(p, narrow, QStringLiteral("word word"), f, 3, Qt::AlignLeft, false), line);
        const QString four = QStringLiteral("word word word word word word word word");
        // A line limit of 0 means no limit: eight words, two to a line, give four lines. With a
        // limit of 3 the same text returns three, so the result is the height used and not the
        // height wanted.
        QCOMPARE(JobPrint::drawWrapped(p, narrow, four, f, 0, Qt::AlignLeft, false), 4 * line);
        QCOMPARE(JobPrint::drawWrapped(p, narrow, four, f, 3, Qt::AlignLeft, false), 3 * line);
        // A word wider than the line is cut by characters; a huge one costs only the lines kept.
        QCOMPARE(JobPrint::drawWrapped(p, narrow, QString(30, QLatin1Char('x')), f, 0, Qt::AlignLeft, false), 4 * line);
        QCOMPARE(JobPrint::drawWrapped(p, narrow, QString(200000, QLatin1Char('x')), f, 3, Qt::AlignLeft, false),
                 3 * line);
        // The painter is ended before its image is read. Every call so far passed false as the
        // last argument, so the image must still be blank.
        p.end();
        QVERIFY(!hasInk(img));

        // Drawn, the third line ends with the ellipsis: the last kept line's tail has ink.
        QImage drawn = deviceAt203Dpi();
        QPainter q(&drawn);
        q.setPen(Qt::black);
        QCOMPARE(JobPrint::drawWrapped(q, narrow, four, f, 3, Qt::AlignLeft, true), 3 * line);
        q.end();
        // The strip starts two lines down and is one line high, which is exactly the third line.
        // The next check starts one pixel below it, to allow for the rounding of the fractional
        // line height, and proves that the fourth line was dropped and not drawn.
        QVERIFY(hasInk(drawn.copy(0, int(2 * line), int(narrow.width()), int(line))));
        QVERIFY(!hasInk(drawn.copy(0, int(3 * line) + 1, 400, 400 - int(3 * line) - 1)));
    }
};

ORVANE_TEST_MAIN(JobPrintRecordsTest)
#include "tst_jobprint.moc"
