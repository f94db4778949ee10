/*
 * Checks the HR page helpers by building small Qt widgets in memory and comparing what the helpers
 * return or leave on them. A table is turned into report HTML and into a PDF, form fields receive
 * the compact look by two routes, and section headers, buttons and money texts are compared with
 * exact values. The tests share no fixture: each builds its own widgets, so they can run in any
 * order. Expected style sheets and HTML are literal strings, so a change of wording or spacing in
 * a helper shows up here as a failure.
 */
#include "support/testmain.h"

#include "pages/hr/hrkit.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

class TstHrKit : public QObject
{
    Q_OBJECT

private slots:
    // Cells pass through two changes on the way to HTML: special characters become entities, and a
    // line break becomes a space, in headers as well as in the body. A cell or header without an
    // item still gets an empty tag, which keeps the columns lined up.
    void tableHtmlPrintsEveryCellEscaped()
    {
        QTableWidget table(3, 3);
        table.setHorizontalHeaderItem(0, new QTableWidgetItem(QStringLiteral("Name")));
        table.setHorizontalHeaderItem(2, new QTableWidgetItem(QStringLiteral("Net\nSalary")));
        table.setItem(0, 0, new QTableWidgetItem(QStringLiteral("A & <B>")));
        table.setItem(0, 2, new QTableWidgetItem(QStringLiteral("two\nlines")));
        table.setItem(1, 0, new QTableWidgetItem(QStringLiteral("\"quoted\"")));
        table.setItem(2, 0, new QTableWidgetItem(QStringLiteral("hidden row")));
        // Hiding a row does not take it out of the report; its text is expected in the HTML
        // further down.
        table.setRowHidden(2, true);
        // A widget placed in a cell is not an item, so its text must stay out and the cell prints
        // as an empty td.
        table.setCellWidget(1, 1, new QLabel(QStringLiteral("badge")));
        // The title is passed as markup to prove it is escaped, and the null subtitle still yields
        // an empty p element instead of being dropped.
        const QString html = HrKit::reportTableHtml(&table, QStringLiteral("<b>Title</b>"), QString());
        QVERIFY(html.startsWith(QStringLiteral("<!DOCTYPE html><html><head><meta charset='UTF-8'>")));
        QVERIFY(html.contains(QStringLiteral("<h1>&lt;b&gt;Title&lt;/b&gt;</h1><p></p>")));
        QVERIFY(html.contains(QStringLiteral("<thead><tr><th>Name</th><th></th><th>Net Salary</th></tr></thead>")));
        QVERIFY(html.contains(QStringLiteral("<tr><td>A &amp; &lt;B&gt;</td><td></td><td>two lines</td></tr>")));
        QVERIFY(html.contains(QStringLiteral("<tr><td>&quot;quoted&quot;</td><td></td><td></td></tr>")));
        QVERIFY(html.contains(QStringLiteral("<td>hidden row</td>")));
        QVERIFY(!html.contains(QStringLiteral("badge")));
        QVERIFY(html.endsWith(QStringLiteral("</tbody></table></body></html>")));

        // With no rows the two untitled columns still print their th tags and the tbody is present
        // but empty.
        QTableWidget empty(0, 2);
        QVERIFY(HrKit::reportTableHtml(&empty, QStringLiteral("T"), QStringLiteral("S"))
                    .contains(QStringLiteral("<th></th><th></th></tr></thead><tbody></tbody>")));
    }

    void compactFieldsLeaveInnerEditorsAlone()
    {
        // The root sits on the stack and owns the fields and the layout, so its destructor frees
        // them all.
        QWidget root;
        auto* lay = new QVBoxLayout(&root);
        auto* edit = new QLineEdit(&root);
        auto* combo = new QComboBox(&root);
        combo->setEditable(true);
        auto* money = new QDoubleSpinBox(&root);
        auto* count = new QSpinBox(&root);
        auto* date = new QDateEdit(&root);
        for (QWidget* w : std::initializer_list<QWidget*>{edit, combo, money, count, date})
            lay->addWidget(w);
        // Without the second argument the fields get the look as their own style sheet, whatever
        // the root holds.
        HrKit::compactFields(&root);
        QVERIFY(edit->styleSheet().startsWith(QStringLiteral("QLineEdit { min-height: 30px;")));
        QVERIFY(combo->styleSheet().startsWith(QStringLiteral("QComboBox {")));
        // An editable combo box contains a QLineEdit that a search for line edits under the root
        // would also find. It must keep an empty sheet, or the field look would be drawn a second
        // time inside the combo.
        QVERIFY(combo->lineEdit()->styleSheet().isEmpty());
        QVERIFY(money->styleSheet().startsWith(QStringLiteral("QDoubleSpinBox {")));
        QVERIFY(date->styleSheet().startsWith(QStringLiteral("QDateEdit {")));
        // Plain integer spin boxes are left out of the compact look; the decimal one above is
        // included.
        QVERIFY(count->styleSheet().isEmpty());
        QCOMPARE(edit->minimumHeight(), 32);
    }

    // Under a root that holds the field look, the combo, date and decimal fields take it from
    // there; one under a nearer sheet that could reach it, or with a sheet of its own, gets
    // the look as its own, and line edits always do (a root rule for them would reach the
    // editors inside combo and spin boxes).
    void compactFieldsTakeTheLookFromTheirRoot()
    {
        QWidget root;
        root.setStyleSheet(HrKit::compactFieldsSheet());
        auto* lay = new QVBoxLayout(&root);
        auto* edit = new QLineEdit(&root);
        auto* combo = new QComboBox(&root);
        auto* date = new QDateEdit(&root);
        auto* plain = new QFrame(&root);
        plain->setObjectName(QStringLiteral("plain"));
        // This selector names one frame by its object name, so it cannot match the combo inside
        // it, and that combo may still inherit from the root.
        plain->setStyleSheet(QStringLiteral("QFrame#plain { border: 1px solid red; }"));
        auto* underPlain = new QComboBox(plain);
        auto* near = new QFrame(&root);
        // A nearer sheet with a QComboBox rule would win over the root's rule, so the combo below
        // this frame needs the look on itself.
        near->setStyleSheet(QStringLiteral("QComboBox { padding: 0px; }"));
        auto* underNear = new QComboBox(near);
        auto* bare = new QFrame(&root);
        // Declarations without a selector apply to the widget and to its descendants, so this
        // sheet reaches the spin box too.
        bare->setStyleSheet(QStringLiteral("background: white;"));
        auto* underBare = new QDoubleSpinBox(bare);
        auto* own = new QComboBox(&root);
        own->setStyleSheet(QStringLiteral("QComboBox { color: red; }"));
        for (QWidget* w : std::initializer_list<QWidget*>{edit, combo, date, plain, near, bare, own})
            lay->addWidget(w);
        // Passing true tells the helper that the root already carries the sheet from
        // compactFieldsSheet, so fields that can inherit it are left without their own copy.
        HrKit::compactFields(&root, true);
        QVERIFY(edit->styleSheet().startsWith(QStringLiteral("QLineEdit { min-height: 30px;")));
        for (QWidget* inherits : std::initializer_list<QWidget*>{combo, date, underPlain}) {
            // An empty sheet alone would also pass for a field the helper had skipped; the minimum
            // height, which is 0 on an untouched widget, shows that the field was handled.
            QVERIFY2(inherits->styleSheet().isEmpty(), inherits->metaObject()->className());
            QCOMPARE(inherits->minimumHeight(), 38);
        }
        QVERIFY(underNear->styleSheet().startsWith(QStringLiteral("QComboBox {")));
        QVERIFY(underBare->styleSheet().startsWith(QStringLiteral("QDoubleSpinBox {")));
        // The combo's own sheet began with a color rule, so finding min-height at the start shows
        // that the look was written despite the existing sheet.
        QVERIFY(own->styleSheet().startsWith(QStringLiteral("QComboBox { min-height: 30px;")));
        QCOMPARE(edit->minimumHeight(), 32);
    }

    // The table a PDF prints: every row and column as texts, a header keeping its line break.
    void aTableBecomesAPdfOfPages()
    {
        QTableWidget table(60, 2);
        table.setHorizontalHeaderItem(0, new QTableWidgetItem(QStringLiteral("Employee Name")));
        table.setHorizontalHeaderItem(1, new QTableWidgetItem(QStringLiteral("Net\nSalary")));
        for (int r = 0; r < 60; ++r) {
            table.setItem(r, 0, new QTableWidgetItem(QStringLiteral("Person\n%1").arg(r)));
            table.setItem(r, 1, new QTableWidgetItem(HrKit::safeMoney(1000 + r)));
        }
        // Row 5 is hidden and yet counted among the 60 and readable at index 5, as in the HTML
        // report.
        table.setRowHidden(5, true);
        const HrKit::PdfTable printed = HrKit::pdfTableOf(&table, QStringLiteral("Payroll"), QStringLiteral("May"));
        QCOMPARE(printed.headers, (QStringList{"Employee Name", "Net\nSalary"}));
        QCOMPARE(printed.rows.size(), 60);
        // The body cell's line break became a space, unlike the header's, and the amount is 1000 +
        // 5 printed with two decimals.
        QCOMPARE(printed.rows.at(5), (QStringList{"Person 5", "1005.00"}));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("payroll.pdf"));
        QString error;
        QVERIFY2(HrKit::saveTablePdf(printed, path, QPageSize::A4, QPageLayout::Portrait, &error), qPrintable(error));
        QFile pdf(path);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        // Latin-1 turns each byte into one character, so the binary parts of the PDF cannot upset
        // the search. The [^s] in the page pattern keeps the /Pages tree node from being counted
        // as a page.
        const QString bytes = QString::fromLatin1(pdf.readAll());
        // Sixty rows run onto a second A4 page, portrait.
        QCOMPARE(bytes.count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))), 2);
        // The media box gives the page's width and height; a width below the height means
        // portrait.
        const QRegularExpressionMatch box = QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]")).match(bytes);
        QVERIFY(box.hasMatch());
        QVERIFY(box.captured(1).toDouble() < box.captured(2).toDouble());
        // A folder that is not there: refused in words, nothing left behind.
        QVERIFY(!HrKit::saveTablePdf(printed, dir.filePath(QStringLiteral("no/such/folder/x.pdf")), QPageSize::A4,
                                     QPageLayout::Portrait, &error));
        QVERIFY(!error.isEmpty());
    }

    // The helpers' results are held in unique_ptr because they are made without a parent here, so
    // no other widget would delete them.
    void sectionsAndButtons()
    {
        // Icon and title; the subtitle only when there is one.
        std::unique_ptr<QWidget> bare(HrKit::sectionHeader(QStringLiteral("👥"), QStringLiteral("Staff"),
                                                           QStringLiteral("#2563eb"), QString()));
        QCOMPARE(bare->findChildren<QLabel*>().size(), 2);
        std::unique_ptr<QWidget> full(HrKit::sectionHeader(QStringLiteral("👥"), QStringLiteral("Staff"),
                                                           QStringLiteral("#2563eb"), QStringLiteral("All of them")));
        QCOMPARE(full->findChildren<QLabel*>().size(), 3);
        // The subtitle is expected as the last label found, after the icon and the title.
        QCOMPARE(full->findChildren<QLabel*>().last()->text(), QStringLiteral("All of them"));
        std::unique_ptr<QFrame> card(HrKit::makeSection(nullptr, QStringLiteral("👥"), QStringLiteral("Staff"), QString(),
                                                        QStringLiteral("#2563eb")));
        QCOMPARE(card->maximumWidth(), 1400);

        std::unique_ptr<QPushButton> outline(HrKit::makeBtn(QStringLiteral("Ledger"), QStringLiteral("#2563eb"), true, 90));
        QCOMPARE(outline->height(), 32);
        QCOMPARE(outline->minimumWidth(), 90);
        // The expected background comes from the same lighter helper, so this pins the link
        // between the accent color and its tint, not one fixed tint.
        QVERIFY(outline->styleSheet().contains(QStringLiteral("background:%1; color:#2563eb; border:1px solid #2563eb;")
                                                   .arg(HrKit::lighter(QStringLiteral("#2563eb"), 192))));
        QVERIFY(outline->styleSheet().contains(QStringLiteral("QPushButton:hover { background:#2563eb; color:#ffffff; }")));

        // Rounds to two decimals, .126 becoming .13, and puts no separators between thousands.
        QCOMPARE(HrKit::safeMoney(1234567.126), QStringLiteral("1234567.13"));
        // Label and value are both escaped, so callers pass plain text and must not escape it
        // beforehand.
        QCOMPARE(HrKit::kvBig(QStringLiteral("A<b>"), QStringLiteral("1 & 2"), QStringLiteral("#111111")),
                 QStringLiteral("<span style='color:#64748b; font-size:11px;'>A&lt;b&gt;</span><br>"
                                "<span style='color:#111111; font-size:20px; font-weight:700;'>1 &amp; 2</span>"));
    }
};

// The moc file has to be included below because the Q_OBJECT class is defined in this source file
// and not in a header.
ORVANE_TEST_MAIN(TstHrKit)
#include "tst_hrkit.moc"
