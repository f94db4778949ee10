// The guarantor agreement from the installment page: the form dialog (new, edited after
// completion, refused), the contract row's agreement submenu by status and right, and the
// preview, print and PDF export through the dialog seams.
//
// ORVANE_INSTALLMENT_PRINTS=<folder> keeps pictures of the form and the printed PDF there.

#include "installmentfixture.h"
#include "support/testmain.h"

#include "support/pdfprobe.h"
#include "data/branches/branchcontext.h"
#include "data/installment/installmentagreements.h"
#include "pages/installment/installmentagreementprint.h"
#include "pages/installment/installmentagreementui.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QtTest>

namespace {

namespace Fx = AccountsFixture;
namespace If = InstallmentFixture;
namespace Agr = InstallmentAgreementDb;
namespace AgrUi = InstallmentAgreementUi;
namespace AgrDocs = InstallmentAgreementDocs;

void setAgreementEdit(QDialog* dlg, const QString& name, const QString& text)
{
    if (auto* e = dlg->findChild<QLineEdit*>(name))
        e->setText(text);
    else
        qWarning().noquote() << "no field" << name;
}

QString agreementLabel(QDialog* dlg, const QString& name)
{
    auto* l = dlg->findChild<QLabel*>(name);
    return l ? l->text() : QString();
}

QStringList agreementLabels(QDialog* dlg, const QString& name)
{
    QStringList texts;
    for (QLabel* l : dlg->findChildren<QLabel*>(name))
        texts << l->text();
    return texts;
}

void pressAgreementButton(QDialog* dlg, const QString& name)
{
    if (auto* b = dlg->findChild<QPushButton*>(name))
        b->click();
}

void keepAgreementPicture(QWidget* w, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORVANE_INSTALLMENT_PRINTS");
    if (w && !folder.isEmpty()) {
        QDir().mkpath(folder);
        w->grab().save(QDir(folder).filePath(name));
    }
}

// The visible entries of the submenu and its status line, after it was about to show.
QString agreementMenuState(QMenu* sub)
{
    Q_EMIT sub->aboutToShow();
    QStringList visible;
    for (QAction* a : sub->actions()) {
        if (a->isVisible() && !a->isSeparator())
            visible << (a->isEnabled() ? a->text() : QStringLiteral("(%1)").arg(a->text()));
    }
    return visible.join(QStringLiteral(" | "));
}

} // namespace

class TstInstallmentAgreementUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(Fx::setUp());
        QVERIFY(m_dir.isValid());
    }
    void cleanupTestCase() { Fx::tearDown(); }
    void init()
    {
        QVERIFY(If::reset());
        If::DraftTerms t = If::plainTerms({4500, 4500}, {If::daysFromToday(30), If::daysFromToday(60)}, 1000);
        t.header.insert(QStringLiteral("items_json"),
                        QStringLiteral("[{\"item_name\":\"Walton TV\",\"serials\":[\"SN-1\"],\"qty\":1,\"line_total\":10000}]"));
        QString err;
        m_contract = Fx::dm().createInstallmentContract(t.header, t.lines, &err);
        QVERIFY2(!m_contract.isEmpty(), qPrintable(err));
        m_contractNo = Fx::dm().getInstallmentContract(m_contract).value("contract_no").toString();
        m_page = std::make_unique<QWidget>();
    }
    void cleanup() { m_page.reset(); }

    // A new agreement: prefilled from the contract, filled in with two guarantors, saved and
    // marked completed in one go.
    void newAgreementSavedAndCompleted()
    {
        QString title, sub, prefilledName, prefilledMobile, products;
        QStringList tiles, hints;
        bool note = true;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* dlg) {
            title = agreementLabel(dlg, QStringLiteral("hTitle"));
            sub = agreementLabel(dlg, QStringLiteral("hSub"));
            prefilledName = dlg->findChild<QLineEdit*>(QStringLiteral("applicant_name"))->text();
            prefilledMobile = dlg->findChild<QLineEdit*>(QStringLiteral("mobile"))->text();
            tiles = agreementLabels(dlg, QStringLiteral("tileVal"));
            hints = agreementLabels(dlg, QStringLiteral("hint"));
            products = agreementLabel(dlg, QStringLiteral("productText"));
            note = dlg->findChild<QLabel*>(QStringLiteral("note")) != nullptr;
            setAgreementEdit(dlg, QStringLiteral("nid_number"), QStringLiteral("1234567890"));
            setAgreementEdit(dlg, QStringLiteral("permanent_village"), QStringLiteral("Rampur"));
            setAgreementEdit(dlg, QStringLiteral("g1_name"), QStringLiteral("Abdul"));
            setAgreementEdit(dlg, QStringLiteral("g1_mobile"), QStringLiteral("01811000000"));
            setAgreementEdit(dlg, QStringLiteral("g2_name"), QStringLiteral("Belal"));
            keepAgreementPicture(dlg, QStringLiteral("agreement-form-900.png"));
            dlg->resize(1280, 720);
            keepAgreementPicture(dlg, QStringLiteral("agreement-form-1280x720.png"));
            keepAgreementPicture(dlg->findChild<QWidget*>(QStringLiteral("body")), QStringLiteral("agreement-form-cards.png"));
            pressAgreementButton(dlg, QStringLiteral("primary"));
            return dlg->result();
        });
        QVERIFY(AgrUi::showForm(m_page.get(), m_contract));
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
        QCOMPARE(title, QStringLiteral("New Installment Agreement"));
        QCOMPARE(sub, QStringLiteral("Contract %1   \u2022   Karim").arg(m_contractNo));
        QCOMPARE(prefilledName, QStringLiteral("Karim"));
        QCOMPARE(prefilledMobile, QStringLiteral("01711000000"));
        QCOMPARE(tiles.mid(0, 4), (QStringList{m_contractNo, QStringLiteral("2026-12-31"), m_contractNo, m_contractNo}));
        QCOMPARE(tiles.mid(4), (QStringList{QStringLiteral("1000.00"), QStringLiteral("9000.00"),
                                            QStringLiteral("2 \u00D7 4500.00"), QStringLiteral("10000.00")}));
        QCOMPARE(hints.value(0), QStringLiteral("Filled automatically from the installment contract. Agreement date: ")
                                     + QDate::currentDate().toString(Qt::ISODate));
        QCOMPARE(hints.value(1), QStringLiteral("Taken from the contract (read-only)."));
        QCOMPARE(products, QStringLiteral("Walton TV  \u00D71   Cash 10000.00 | Installment 10000.00 | Down 1000.00"));
        QVERIFY(!note);

        QCOMPARE(Agr::statusForContract(m_contract), Agr::Status::Completed);
        const QVariantMap row = Agr::agreementForContract(m_contract);
        QCOMPARE(row.value("nid_number").toString(), QStringLiteral("1234567890"));
        QCOMPARE(row.value("present_village").toString(), QStringLiteral("Rampur"));
        const QList<QVariantMap> gs = Agr::guarantors(row.value("agreement_id").toString());
        QCOMPARE(gs.size(), 2);
        QCOMPARE(gs[1].value("name").toString(), QStringLiteral("Belal"));
    }

    // A refused save keeps the form open with what was typed; Cancel then writes nothing.
    void refusedSaveKeepsTheFormOpen()
    {
        bool stillOpen = false;
        QString typed;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* dlg) {
            setAgreementEdit(dlg, QStringLiteral("g1_address"), QStringLiteral("Rampur"));
            pressAgreementButton(dlg, QStringLiteral("draft"));
            stillOpen = dlg->result() != QDialog::Accepted;
            typed = dlg->findChild<QLineEdit*>(QStringLiteral("g1_address"))->text();
            pressAgreementButton(dlg, QStringLiteral("cancel"));
            return dlg->result();
        });
        QVERIFY(!AgrUi::showForm(m_page.get(), m_contract));
        QVERIFY(stillOpen);
        QCOMPARE(typed, QStringLiteral("Rampur"));
        const QList<Dialogs::Request> warnings = dialogs.requests(Dialogs::Kind::Warning);
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings[0].title, QStringLiteral("Agreement"));
        QCOMPARE(warnings[0].text, QStringLiteral("1st guarantor: name is required."));
        QCOMPARE(Agr::statusForContract(m_contract), Agr::Status::NotCreated);
    }

    // A Completed agreement opens for editing with its note; Save Draft keeps it Completed,
    // raises the version and keeps the signed version in the audit log.
    void editAfterCompletion()
    {
        QString err;
        const QString id = Agr::save(m_contract, {{"applicant_name", "Karim"}, {"agreement_date", "bad date"}},
                                     {{{"guarantor_type", 1}, {"name", "Abdul"}}}, &err);
        QVERIFY2(!id.isEmpty() && Agr::setCompleted(id, true, &err), qPrintable(err));
        QString title, noteText, firstGuarantor, hint;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* dlg) {
            title = agreementLabel(dlg, QStringLiteral("hTitle"));
            noteText = agreementLabel(dlg, QStringLiteral("note"));
            firstGuarantor = dlg->findChild<QLineEdit*>(QStringLiteral("g1_name"))->text();
            hint = agreementLabels(dlg, QStringLiteral("hint")).value(1);
            setAgreementEdit(dlg, QStringLiteral("applicant_name"), QStringLiteral("Karim Uddin"));
            setAgreementEdit(dlg, QStringLiteral("g1_name"), QString());
            pressAgreementButton(dlg, QStringLiteral("draft"));
            return dlg->result();
        });
        QVERIFY(AgrUi::showForm(m_page.get(), m_contract));
        QCOMPARE(title, QStringLiteral("Edit Installment Agreement"));
        QCOMPARE(noteText, QStringLiteral("This agreement is Completed. Changes are saved and the previous version is kept in "
                                          "the audit log."));
        QCOMPARE(firstGuarantor, QStringLiteral("Abdul"));
        QCOMPARE(hint, QStringLiteral("Snapshot taken when the agreement was created; later price changes do not affect it."));
        const QVariantMap row = Agr::agreementForContract(m_contract);
        QCOMPARE(row.value("status").toString(), QStringLiteral("Completed"));
        QCOMPARE(row.value("version").toInt(), 2);
        QCOMPARE(row.value("applicant_name").toString(), QStringLiteral("Karim Uddin"));
        // An unreadable stored date is saved as today's.
        QCOMPARE(row.value("agreement_date").toString(), QDate::currentDate().toString(Qt::ISODate));
        QVERIFY(Agr::guarantors(id).isEmpty());
        QCOMPARE(Fx::scalar(QStringLiteral("SELECT group_concat(action, ' ') FROM (SELECT action FROM installment_audit_log "
                                           "WHERE action LIKE 'AGREEMENT%' ORDER BY id)"))
                     .toString(),
                 QStringLiteral("AGREEMENT_CREATED AGREEMENT_COMPLETED AGREEMENT_EDITED_AFTER_COMPLETION AGREEMENT_COMPLETED"));
        QVERIFY(Fx::scalar(QStringLiteral("SELECT detail FROM installment_audit_log WHERE action='AGREEMENT_EDITED_AFTER_COMPLETION'"))
                    .toString()
                    .contains(QStringLiteral("\"applicant_name\":\"Karim\"")));
    }

    // The form does not open for a user who may not edit sales, in All Branches mode, or
    // for a contract that is not there.
    void formRefusedAtItsEntry()
    {
        Dialogs::ScriptedHandler dialogs;
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), QStringLiteral("waiter"), Fx::world().mainBranch);
        QVERIFY(!AgrUi::showForm(m_page.get(), m_contract));
        Fx::signInOwner();
        BranchContext::instance().setAllBranchesMode(true);
        QVERIFY(!AgrUi::showForm(m_page.get(), m_contract));
        BranchContext::instance().setAllBranchesMode(false);
        QVERIFY(!AgrUi::showForm(m_page.get(), QStringLiteral("IC-none")));
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
        const QList<Dialogs::Request> warnings = dialogs.requests(Dialogs::Kind::Warning);
        QCOMPARE(warnings.size(), 3);
        QCOMPARE(warnings[0].title, QStringLiteral("Permission denied"));
        QCOMPARE(warnings[1].text, QStringLiteral("All Branches mode is read-only. Select one branch to save."));
        QCOMPARE(warnings[2].title + QLatin1Char('|') + warnings[2].text, QStringLiteral("Agreement|Contract not found."));
    }

    // The submenu offers what fits the agreement's status, read each time it opens.
    void submenuFollowsTheStatus()
    {
        QMenu menu;
        menu.addAction(QStringLiteral("View"));
        AgrUi::addAgreementMenu(&menu, m_page.get(), m_contract);
        auto* sub = menu.findChild<QMenu*>(QStringLiteral("agreementMenu"));
        QVERIFY(sub);
        QCOMPARE(sub->title(), QStringLiteral("📜   Agreement"));
        QVERIFY(menu.actions().at(1)->isSeparator());
        QCOMPARE(agreementMenuState(sub), QStringLiteral("Generate Agreement | (Agreement Status: Not Created)"));

        QString err;
        const QString id = Agr::save(m_contract, {{"applicant_name", "Karim"}, {"agreement_date", "2026-01-01"}}, {}, &err);
        QVERIFY(!id.isEmpty());
        QCOMPARE(agreementMenuState(sub), QStringLiteral("Preview Agreement | Edit Agreement | Print Agreement | Export PDF | "
                                                         "(Agreement Status: Draft)"));
        QVERIFY(Agr::setCompleted(id, true, &err));
        QVERIFY(agreementMenuState(sub).endsWith(QStringLiteral("(Agreement Status: Completed)")));
        QVERIFY(agreementMenuState(sub).contains(QStringLiteral("Edit Agreement")));
        QVERIFY(Agr::remove(id, &err));
        QVERIFY(agreementMenuState(sub).startsWith(QStringLiteral("Generate Agreement")));

        // Generate opens the form.
        Dialogs::ScriptedHandler dialogs;
        sub->findChild<QAction*>(QStringLiteral("agreementGenerate"))->trigger();
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        QCOMPARE(dialogs.requests(Dialogs::Kind::Exec).value(0).title, QStringLiteral("Installment Agreement"));
    }

    // Without the rights the entries are disabled when the menu is made.
    void submenuEntriesFollowTheRights()
    {
        QString err;
        QVERIFY(!Agr::save(m_contract, {{"applicant_name", "Karim"}, {"agreement_date", "2026-01-01"}}, {}, &err).isEmpty());
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), QStringLiteral("accountant"), Fx::world().mainBranch);
        QMenu menu;
        AgrUi::addAgreementMenu(&menu, m_page.get(), m_contract);
        auto* sub = menu.findChild<QMenu*>(QStringLiteral("agreementMenu"));
        QCOMPARE(agreementMenuState(sub), QStringLiteral("Preview Agreement | (Edit Agreement) | (Print Agreement) | "
                                                         "(Export PDF) | (Agreement Status: Draft)"));
        QCOMPARE(sub->findChild<QAction*>(QStringLiteral("agreementEdit"))->toolTip(),
                 QStringLiteral("You do not have permission (sales.edit)"));
        Fx::signInOwner();
    }

    void printAndExport()
    {
        QString err;
        QVERIFY(!Agr::save(m_contract, {{"applicant_name", "Karim Uddin"}, {"agreement_date", "2026-01-01"}},
                           {{{"guarantor_type", 1}, {"name", "Abdul"}}}, &err)
                     .isEmpty());
        // Printing, into a PDF through the print dialog.
        const QString printed = m_dir.filePath(QStringLiteral("printed.pdf"));
        QString printTitle;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* dlg) {
            auto* pd = qobject_cast<QPrintDialog*>(dlg);
            if (!pd)
                return int(QDialog::Rejected);
            printTitle = pd->windowTitle();
            pd->printer()->setOutputFormat(QPrinter::PdfFormat);
            pd->printer()->setOutputFileName(printed);
            return int(QDialog::Accepted);
        });
        QVERIFY(AgrDocs::printAgreement(m_page.get(), m_contract));
        QCOMPARE(printTitle, QStringLiteral("Print Agreement"));
        const PdfProbe pdf = PdfProbe::read(printed);
        QCOMPARE(pdf.pages, 1);
        QVERIFY(std::abs(pdf.sizeMm.width() - 210) < 1);
        QVERIFY(PdfProbe::text(printed).contains(QStringLiteral("Karim Uddin")));
        const QString keep = qEnvironmentVariable("ORVANE_INSTALLMENT_PRINTS");
        if (!keep.isEmpty()) {
            QFile::remove(keep + QStringLiteral("/agreement-printed.pdf"));
            QFile::copy(printed, keep + QStringLiteral("/agreement-printed.pdf"));
        }
        dialogs.answerDialog(int(QDialog::Rejected));
        QVERIFY(!AgrDocs::printAgreement(m_page.get(), m_contract));

        // Export: the file dialog proposes the contract's name; a cancel says nothing.
        const QString exported = m_dir.filePath(QStringLiteral("exported.pdf"));
        dialogs.clear();
        dialogs.answerText(exported);
        QVERIFY(AgrDocs::exportAgreementPdf(m_page.get(), m_contract));
        const Dialogs::Request ask = dialogs.requests(Dialogs::Kind::GetSaveFileName).value(0);
        QCOMPARE(ask.title, QStringLiteral("Export Agreement PDF"));
        QVERIFY2(ask.value.endsWith(QStringLiteral("Agreement_%1.pdf").arg(m_contractNo)), qPrintable(ask.value));
        QCOMPARE(ask.filter, QStringLiteral("PDF (*.pdf)"));
        QCOMPARE(PdfProbe::read(exported).pages, 1);
        dialogs.answerText(QString(), false);
        QVERIFY(!AgrDocs::exportAgreementPdf(m_page.get(), m_contract));
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
        // A given path asks nothing; one that cannot be written is told.
        QVERIFY(AgrDocs::exportAgreementPdf(m_page.get(), m_contract, m_dir.filePath(QStringLiteral("given.pdf"))));
        QCOMPARE(dialogs.count(Dialogs::Kind::GetSaveFileName), 2);
        QVERIFY(!AgrDocs::exportAgreementPdf(m_page.get(), m_contract, m_dir.filePath(QStringLiteral("no/dir/x.pdf"))));
        QCOMPARE(dialogs.requests(Dialogs::Kind::Warning).value(0).text, QStringLiteral("PDF could not be written."));
    }

    void nothingToShowWithoutAnAgreement()
    {
        Dialogs::ScriptedHandler dialogs;
        AgrDocs::agreementPreview(m_page.get(), m_contract);
        QVERIFY(!AgrDocs::printAgreement(m_page.get(), m_contract));
        QVERIFY(!AgrDocs::exportAgreementPdf(m_page.get(), m_contract, m_dir.filePath(QStringLiteral("n.pdf"))));
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
        const QList<Dialogs::Request> infos = dialogs.requests(Dialogs::Kind::Information);
        QCOMPARE(infos.size(), 2);
        QCOMPARE(infos[0].title + QLatin1Char('|') + infos[0].text, QStringLiteral("Agreement|Agreement has not been created yet."));
        QCOMPARE(dialogs.requests(Dialogs::Kind::Warning).value(0).text, QStringLiteral("Agreement has not been created yet."));
        QVERIFY(m_page->findChildren<QPrintPreviewDialog*>().isEmpty());
    }

    // The preview returns at once, renders the agreement on each paint request and goes
    // away with its printer when closed.
    void previewRendersAndCloses()
    {
        QString err;
        QVERIFY(!Agr::save(m_contract, {{"applicant_name", "Karim Uddin"}, {"agreement_date", "2026-01-01"}}, {}, &err).isEmpty());
        AgrDocs::agreementPreview(m_page.get(), m_contract);
        QPointer<QPrintPreviewDialog> preview = m_page->findChild<QPrintPreviewDialog*>(QStringLiteral("agreementPreview"));
        QVERIFY(preview);
        QCOMPARE(preview->windowTitle(), QStringLiteral("Installment Agreement"));
        QCOMPARE(preview->size(), QSize(900, 1000));
        QCOMPARE(preview->windowModality(), Qt::WindowModal);
        const QString path = m_dir.filePath(QStringLiteral("preview.pdf"));
        {
            QPrinter pdf(QPrinter::HighResolution);
            pdf.setOutputFormat(QPrinter::PdfFormat);
            pdf.setOutputFileName(path);
            pdf.setPageOrientation(QPageLayout::Landscape);
            Q_EMIT preview->paintRequested(&pdf);
        }
        const PdfProbe probe = PdfProbe::read(path);
        QCOMPARE(probe.pages, 1);
        QVERIFY2(std::abs(probe.sizeMm.width() - 210) < 1, "A4 portrait again whatever was chosen");
        preview->close();
        QTRY_VERIFY(preview.isNull());
    }

private:
    QTemporaryDir m_dir;
    QString m_contract;
    QString m_contractNo;
    std::unique_ptr<QWidget> m_page;
};

ORVANE_TEST_MAIN(TstInstallmentAgreementUi)
#include "tst_installmentagreementui.moc"
