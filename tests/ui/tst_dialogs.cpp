/*
 * Checks the two ways a dialog gets its answer: from a scripted handler, which records each
 * request and replies from queued answers or by backing out, and from the real Qt dialog when no
 * handler is set. Scripted tests queue answers, make the calls, then read the record. Tests of
 * real dialogs post a zero timer first, because the call blocks in its own event loop and the
 * timer is what fills in and closes the dialog. The current handler is shared by the whole process
 * and is put back when a script goes out of scope. Fitting to the screen, reopening and starting
 * folders are covered too.
 */
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "ui/dialogs.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QTimer>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

using Dialogs::Kind;

class TstDialogs : public QObject
{
    Q_OBJECT
private slots:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup()
    {
        m_env.reset();
        // A handler left behind would answer dialogs in later tests, including those that need the
        // real one.
        QCOMPARE(Dialogs::handler(), nullptr);
    }

    // Four answers are queued for five calls. The answers are used up in the order they were
    // queued, so the calls below must keep that order.
    void scriptedAnswersInOrderAndRecorded()
    {
        Dialogs::ScriptedHandler script;
        QCOMPARE(Dialogs::handler(), &script);
        QWidget page;
        script.answerButton(QMessageBox::Yes);
        script.answerText(QStringLiteral("Walk-in"));
        script.answerNumber(12.5);
        script.answerFiles({QStringLiteral("/tmp/a.csv")});

        QCOMPARE(Dialogs::question(&page, QStringLiteral("Delete customer?"), QStringLiteral("Really?")),
                 QMessageBox::Yes);
        bool ok = false;
        QCOMPARE(Dialogs::getText(&page, QStringLiteral("Name"), QStringLiteral("Customer"), QLineEdit::Normal,
                                  QStringLiteral("x"), &ok),
                 QStringLiteral("Walk-in"));
        QVERIFY(ok);
        QCOMPARE(Dialogs::getDouble(&page, QStringLiteral("Qty"), QStringLiteral("Quantity"), 1, 0, 100, 2, &ok), 12.5);
        QVERIFY(ok);
        QCOMPARE(Dialogs::getOpenFileName(&page, QStringLiteral("Select Product CSV"), QString(),
                                          QStringLiteral("CSV (*.csv)")),
                 QStringLiteral("/tmp/a.csv"));
        Dialogs::information(&page, QStringLiteral("Saved"), QStringLiteral("<b>Ali</b> saved"));

        QCOMPARE(script.requests().size(), 5);
        // The one unanswered request is the information box: it came after the queue had run out.
        QCOMPARE(script.unanswered(), 1);
        QCOMPARE(script.pendingAnswers(), 0);
        const Dialogs::Request q = script.requests(Kind::Question).value(0);
        QCOMPARE(q.title, QStringLiteral("Delete customer?"));
        QCOMPARE(q.text, QStringLiteral("Really?"));
        QCOMPARE(q.parent.data(), &page);
        // The call named no buttons, so this is the default pair.
        QCOMPARE(q.buttons, QMessageBox::Yes | QMessageBox::No);
        // The recorded value is the text the prompt was opened with, not the "Walk-in" it was
        // answered with.
        QCOMPARE(script.requests(Kind::GetText).value(0).value, QStringLiteral("x"));
        QCOMPARE(script.requests(Kind::GetOpenFileName).value(0).filter, QStringLiteral("CSV (*.csv)"));
        QCOMPARE(script.last().kind, Kind::Information);
        QCOMPARE(script.last().text, QStringLiteral("<b>Ali</b> saved"));
    }

    // Nothing scripted: the answer a user backing out would give.
    void fallbackAnswers_data()
    {
        // The enums travel as plain ints, which test columns accept without registering a type,
        // and are cast back in the test.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<int>("expected");
        // Yes is the default here and still loses: a question falls back to its refusing button,
        // whatever the default.
        QTest::newRow("question yes/no -> No") << int(Kind::Question) << int(QMessageBox::Yes | QMessageBox::No)
                                               << int(QMessageBox::Yes) << int(QMessageBox::No);
        // With no No button on offer, the refusal is Cancel.
        QTest::newRow("question save/cancel -> Cancel") << int(Kind::Question)
                                                        << int(QMessageBox::Save | QMessageBox::Cancel)
                                                        << int(QMessageBox::NoButton) << int(QMessageBox::Cancel);
        QTest::newRow("warning -> Ok") << int(Kind::Warning) << int(QMessageBox::Ok) << int(QMessageBox::NoButton)
                                       << int(QMessageBox::Ok);
        // Unlike a question, a message box falls back to its default button, so Retry wins over
        // Ok.
        QTest::newRow("critical with default") << int(Kind::Critical) << int(QMessageBox::Retry | QMessageBox::Ok)
                                               << int(QMessageBox::Retry) << int(QMessageBox::Retry);
    }
    void fallbackAnswers()
    {
        QFETCH(int, kind);
        QFETCH(int, buttons);
        QFETCH(int, defaultButton);
        QFETCH(int, expected);
        Dialogs::ScriptedHandler script;
        const auto b = QMessageBox::StandardButtons(buttons);
        const auto d = QMessageBox::StandardButton(defaultButton);
        QMessageBox::StandardButton got = QMessageBox::NoButton;
        switch (Kind(kind)) {
        case Kind::Question:
            got = Dialogs::question(nullptr, QStringLiteral("t"), QStringLiteral("x"), b, d);
            break;
        case Kind::Warning:
            got = Dialogs::warning(nullptr, QStringLiteral("t"), QStringLiteral("x"), b, d);
            break;
        // Stands for Critical, the one other kind the rows use.
        default:
            got = Dialogs::critical(nullptr, QStringLiteral("t"), QStringLiteral("x"), b, d);
            break;
        }
        QCOMPARE(int(got), expected);
        QCOMPARE(script.unanswered(), 1);
    }

    void unansweredInputsAreCancelled()
    {
        Dialogs::ScriptedHandler script;
        // Starts true, so the check below passes only if the call itself clears it. The later
        // calls find it already false.
        bool ok = true;
        QCOMPARE(Dialogs::getText(nullptr, QStringLiteral("t"), QStringLiteral("l"), QLineEdit::Normal,
                                  QStringLiteral("typed"), &ok),
                 QString());
        QVERIFY(!ok);
        // A cancelled pick still returns the entry at the starting index, here 1, and a cancelled
        // number its starting value, 7. The caller has to look at ok to tell them from real
        // answers, whereas cancelled text comes back empty.
        QCOMPARE(Dialogs::getItem(nullptr, QStringLiteral("t"), QStringLiteral("l"),
                                  {QStringLiteral("a"), QStringLiteral("b")}, 1, false, &ok),
                 QStringLiteral("b"));
        QVERIFY(!ok);
        QCOMPARE(Dialogs::getInt(nullptr, QStringLiteral("t"), QStringLiteral("l"), 7, 0, 10, 1, &ok), 7);
        QVERIFY(!ok);
        QCOMPARE(Dialogs::getSaveFileName(nullptr), QString());
        QCOMPARE(Dialogs::getOpenFileNames(nullptr), QStringList());
        QCOMPARE(Dialogs::getExistingDirectory(nullptr), QString());
        QCOMPARE(script.unanswered(), 6);
    }

    void execFillsAndResultsTheDialog()
    {
        Dialogs::ScriptedHandler script;
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Add Account"));
        auto* name = new QLineEdit(&dialog);
        // The callback receives the dialog in place of a user, fills its fields and returns the
        // code that exec hands back.
        script.answerDialog([](QDialog* d) {
            d->findChild<QLineEdit*>()->setText(QStringLiteral("Cash in Hand"));
            return int(QDialog::Accepted);
        });
        QCOMPARE(Dialogs::exec(&dialog), int(QDialog::Accepted));
        QCOMPARE(name->text(), QStringLiteral("Cash in Hand"));
        // The code is set on the dialog as well, so a page that reads result() later sees the same
        // outcome as one that used the return value.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(script.last().title, QStringLiteral("Add Account"));
        QCOMPARE(script.last().dialog.data(), &dialog);
        // Unscripted: rejected.
        QCOMPARE(Dialogs::exec(&dialog), int(QDialog::Rejected));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    // A dialog asking for more than the room is given the room; one whose contents need
    // more keeps them in a scroll area; a small one keeps its own size.
    void dialogsKeepWithinTheRoom_data()
    {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("contentsMinimum");
        QTest::addColumn<bool>("scrolls");
        // Measured against the room of 1280 by 680: 400x300 fits as it is. 1400x880 is too large,
        // but its contents need just 300x300, so shrinking is enough. Contents 1100 high cannot
        // fit in 680 and must scroll.
        QTest::newRow("small") << QSize(400, 300) << QSize(100, 100) << false;
        QTest::newRow("asked too much") << QSize(1400, 880) << QSize(300, 300) << false;
        QTest::newRow("contents too tall") << QSize(900, 1000) << QSize(600, 1100) << true;
    }
    void dialogsKeepWithinTheRoom()
    {
        QFETCH(QSize, asked);
        QFETCH(QSize, contentsMinimum);
        QFETCH(bool, scrolls);
        // The room is passed in, so the outcome does not depend on the screen the test runs on.
        const QRect room(0, 0, 1280, 680);
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* body = new QWidget(&dialog);
        body->setObjectName(QStringLiteral("body"));
        body->setMinimumSize(contentsMinimum);
        layout->addWidget(body);
        auto* save = new QPushButton(QStringLiteral("Save"), &dialog);
        layout->addWidget(save);
        // The dialog's own minimum stays below the room: 1400x880 gives 900x600, and so does
        // 900x1000. What forces scrolling in the last row is therefore the minimum of the
        // contents.
        dialog.setMinimumSize(asked.boundedTo(QSize(900, 600)));
        dialog.resize(asked);
        Dialogs::fitToScreen(&dialog, room);
        QVERIFY2(dialog.width() <= room.width() && dialog.height() <= room.height(),
                 qPrintable(QStringLiteral("%1x%2").arg(dialog.width()).arg(dialog.height())));
        // The maximum is held to the room too, so the dialog cannot be enlarged past it
        // afterwards.
        QVERIFY(dialog.maximumWidth() <= room.width() && dialog.maximumHeight() <= room.height());
        // Applies to the small row alone; the others ask for more than 680 in height.
        if (asked.width() <= room.width() && asked.height() <= room.height())
            QCOMPARE(dialog.size(), asked);
        auto* area = dialog.findChild<QScrollArea*>(QStringLiteral("dialogScrollArea"));
        QCOMPARE(area != nullptr, scrolls);
        // Every field keeps its place in the dialog, scrolled or not.
        QCOMPARE(dialog.findChild<QWidget*>(QStringLiteral("body")), body);
        QVERIFY(dialog.isAncestorOf(save));
        // Fitting again changes nothing.
        const QSize fitted = dialog.size();
        Dialogs::fitToScreen(&dialog, room);
        QCOMPARE(dialog.size(), fitted);
        // A second pass has to recognise the scroll area made by the first; wrapping the contents
        // again would give two.
        QCOMPARE(dialog.findChildren<QScrollArea*>().size(), scrolls ? 1 : 0);
    }

    // A dialog a page keeps and opens again (the product form) opens where it was last,
    // within the room: its window frame is not counted twice, so it does not creep down
    // and right by the frame on every opening.
    void aDialogOpenedAgainStaysWhereItWas()
    {
        QWidget window;
        window.resize(1280, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QDialog dialog(&window);
        dialog.resize(600, 400);
        const QRect room = Dialogs::roomOnScreen(&window);
        QVERIFY(room.isValid());
        QRect first;
        QRect again;
        // The first opening moves the dialog and notes where it ended up; the next three must find
        // it in that same place. Several rounds are run because a drift would add up from one
        // opening to the next.
        for (int opening = 0; opening < 4; ++opening) {
            // Posted before exec, which blocks, so it fires once the dialog is open. The captures
            // by reference hold because exec does not return until the callback has rejected the
            // dialog.
            QTimer::singleShot(0, &dialog, [&] {
                if (opening == 0) {
                    // move() places the window frame while geometry() leaves the frame out. Mixing
                    // the two when a position is kept and reused is what would shift the dialog by
                    // the frame.
                    dialog.move(room.left() + 40, room.top() + 60);
                    // Lets the window system carry out the move before the position is read.
                    QCoreApplication::processEvents();
                    first = dialog.geometry();
                } else {
                    again = dialog.geometry();
                }
                dialog.reject();
            });
            Dialogs::exec(&dialog);
            if (opening > 0)
                QCOMPARE(again, first);
        }
        // One left partly outside the room is brought back in whole.
        QTimer::singleShot(0, &dialog, [&] {
            // Puts the top left corner about 100 pixels short of the room's far corner. A 600x400
            // dialog then sticks out by roughly 500 pixels across and 300 down.
            dialog.move(room.right() - 100, room.bottom() - 100);
            QCoreApplication::processEvents();
            dialog.reject();
        });
        Dialogs::exec(&dialog);
        // The correction is made on the next opening, so the position is read there and not after
        // the move.
        QTimer::singleShot(0, &dialog, [&] {
            again = dialog.geometry();
            dialog.reject();
        });
        Dialogs::exec(&dialog);
        QVERIFY2(room.contains(again),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(again.x()).arg(again.y()).arg(again.width()).arg(again.height())));
    }

    // A bare name starts under the Downloads folder (made when missing), never the working
    // folder the program was started from; a full path is kept.
    void fileDialogsStartInDownloads()
    {
        const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QVERIFY(!downloads.isEmpty());
        QCOMPARE(Dialogs::defaultSaveDir(), downloads);
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString before = QDir::currentPath();
        // Moves the process to another folder, so a path wrongly resolved against the working
        // folder would show up below.
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        const QString bare = Dialogs::startingPath(QStringLiteral("sales.csv"));
        const QString none = Dialogs::startingPath(QString());
        Dialogs::ScriptedHandler script;
        // No answer is queued and the returned name is ignored; what matters is the starting path
        // the handler recorded.
        Dialogs::getSaveFileName(nullptr, QStringLiteral("Export"), QStringLiteral("report.pdf"));
        const QString asked = script.last().value;
        // Put back before the comparisons: a failing one returns at once, and the process would be
        // left in a temporary folder that is about to be deleted.
        QDir::setCurrent(before);
        QCOMPARE(bare, QDir(downloads).filePath(QStringLiteral("sales.csv")));
        // Checked after the calls above, which are what create the folder when it is missing.
        QVERIFY(QFileInfo(downloads).isDir());
        QCOMPARE(none, downloads);
        QCOMPARE(asked, QDir(downloads).filePath(QStringLiteral("report.pdf")));
        QVERIFY(!asked.startsWith(elsewhere.path()));
        const QString absolute = QDir::temp().filePath(QStringLiteral("x.pdf"));
        QCOMPARE(Dialogs::startingPath(absolute), absolute);
    }

    // Each handler puts back the one that was current when it was made, so they have to be
    // destroyed in reverse order, as nested scopes do.
    void handlersNestAndRestore()
    {
        Dialogs::ScriptedHandler outer;
        {
            Dialogs::ScriptedHandler inner;
            QCOMPARE(Dialogs::handler(), &inner);
            Dialogs::information(nullptr, QStringLiteral("t"), QStringLiteral("x"));
            QCOMPARE(inner.requests().size(), 1);
        }
        QCOMPARE(Dialogs::handler(), &outer);
        // The inner handler took the request alone; nothing is passed on to the outer one.
        QVERIFY(outer.requests().isEmpty());
    }

    // Without a handler the real dialog runs; its message stays plain text.
    void realMessageBoxIsPlainText()
    {
        QString shownText;
        // Starts at a value other than the expected one, so the test fails if the callback never
        // reached the box.
        Qt::TextFormat format = Qt::AutoText;
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            shownText = box->text();
            format = box->textFormat();
            // Clicking ends the box's event loop and makes Yes the answer that question() returns.
            box->button(QMessageBox::Yes)->click();
        });
        const auto answer = Dialogs::question(nullptr, QStringLiteral("t"), QStringLiteral("<b>Ali</b>"));
        QCOMPARE(answer, QMessageBox::Yes);
        QCOMPARE(shownText, QStringLiteral("<b>Ali</b>"));
        // Under automatic detection Qt would take the tags for markup and show a bold "Ali"
        // without them.
        QCOMPARE(format, Qt::PlainText);
    }

    // A real number prompt shows a record's name in its label as typed, keeps its range and
    // hands back what was entered.
    void realNumberPromptIsPlainText()
    {
        QString shownText;
        Qt::TextFormat format = Qt::AutoText;
        double maximum = 0;
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            // The input dialog gives access to its label's text but not to the label, so the label
            // is found by matching that text.
            for (QLabel* label : dialog->findChildren<QLabel*>()) {
                if (label->text() == dialog->labelText()) {
                    shownText = label->text();
                    format = label->textFormat();
                }
            }
            maximum = dialog->doubleMaximum();
            // Lies within the range 0.01 to 4 and differs from the starting 4, so getting 2.5 back
            // shows the entry was used.
            dialog->setDoubleValue(2.5);
            dialog->accept();
        });
        bool ok = false;
        const double answer = Dialogs::getDouble(nullptr, QStringLiteral("t"), QStringLiteral("<b>Jam</b> (max 4):"), 4,
                                                 0.01, 4, 2, &ok);
        QVERIFY(ok);
        QCOMPARE(answer, 2.5);
        QCOMPARE(maximum, 4.0);
        QCOMPARE(shownText, QStringLiteral("<b>Jam</b> (max 4):"));
        QCOMPARE(format, Qt::PlainText);
    }

    // A real prompt's OK and Cancel go through the translator as a message box's buttons do;
    // the items to pick from are shown as given.
    void realPromptButtonsAreTranslated()
    {
        // The brackets mark each text that went through the translator: "Cancel" becomes
        // "[Cancel]", and a text without them was passed by.
        Dialogs::setTranslator([](const QString& text) { return QStringLiteral("[") + text + QStringLiteral("]"); });
        // The translator is shared by the whole process. The guard clears it even when a failed
        // comparison leaves the test early.
        const auto untranslate = qScopeGuard([] { Dialogs::setTranslator(nullptr); });
        QString title;
        QString ok;
        QString cancel;
        QStringList items;
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            title = dialog->windowTitle();
            ok = dialog->okButtonText();
            cancel = dialog->cancelButtonText();
            items = dialog->comboBoxItems();
            dialog->reject();
        });
        bool picked = true;
        // One item is spelled like the OK button on purpose: the button must come out as "[OK]"
        // while the item stays "OK".
        Dialogs::getItem(nullptr, QStringLiteral("Choose"), QStringLiteral("Which:"),
                         {QStringLiteral("OK"), QStringLiteral("Shop 2")}, 0, false, &picked);
        QVERIFY(!picked);
        QCOMPARE(title, QStringLiteral("[Choose]"));
        QCOMPARE(ok, QStringLiteral("[OK]"));
        QCOMPARE(cancel, QStringLiteral("[Cancel]"));
        QCOMPARE(items, (QStringList{QStringLiteral("OK"), QStringLiteral("Shop 2")}));
    }

    // A pick hands back the entry as the page gave it, also when a language pass showed it
    // in other words.
    void realPickHandsBackTheEntryAsGiven()
    {
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            auto* choices = dialog->findChild<QComboBox*>();
            QVERIFY(choices);
            // Plays the part of the language pass by changing just the words on show. The entry's
            // position is unchanged, and that position is what can lead back to the caller's own
            // list.
            choices->setItemText(1, QStringLiteral("রেস্টুরেন্ট"));
            choices->setCurrentIndex(1);
            dialog->accept();
        });
        bool picked = false;
        const QString answer =
            Dialogs::getItem(nullptr, QStringLiteral("Choose"), QStringLiteral("Which:"),
                             {QStringLiteral("Shop 1"), QStringLiteral("Restaurant")}, 0, false, &picked);
        QVERIFY(picked);
        // Pages compare the answer with the entries they passed in, so the shown Bengali word
        // would match none of them.
        QCOMPARE(answer, QStringLiteral("Restaurant"));
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_MAIN(TstDialogs)
#include "tst_dialogs.moc"
