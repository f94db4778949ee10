#pragma once

#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QRect;
class QWidget;

// Every message box, question, input and file dialog a page shows goes through here, so
// that a test can answer them headless and read what was shown. Without a handler
// installed the real Qt dialogs run; message texts are always shown as plain text, so a
// name taken from data can never turn into markup.
namespace Dialogs {

enum class Kind {
    Information,
    Warning,
    Critical,
    Question,
    GetText,
    GetItem,
    GetInt,
    GetDouble,
    GetOpenFileName,
    GetOpenFileNames,
    GetSaveFileName,
    GetExistingDirectory,
    Exec,
};

// What a page asked to show. Fields that do not apply to a kind stay at their defaults.
struct Request
{
    Kind kind = Kind::Information;
    QPointer<QWidget> parent;
    QString title;  // window title or caption; for Exec the dialog's window title
    QString text;   // message or field label
    QMessageBox::StandardButtons buttons = QMessageBox::NoButton;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QString value;  // initial text of an input; starting folder of a file dialog
    QStringList items;
    int current = 0;
    bool editable = false;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    double number = 0;
    double minimum = 0;
    double maximum = 0;
    int decimals = 0;
    QString filter;
    QPointer<QDialog> dialog;
};

// The user's answer. `button` is the pressed button of a message box and the result
// code of an executed dialog; `ok` false means the user cancelled an input or file dialog.
struct Reply
{
    int button = QMessageBox::NoButton;
    bool ok = false;
    QString text;
    QStringList texts;
    double number = 0;
};

class Handler
{
public:
    virtual ~Handler() = default;
    virtual Reply handle(const Request& request) = 0;
};

// nullptr puts the real dialogs back. The handler must outlive its installation.
void setHandler(Handler* handler);
Handler* handler();

QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                     QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

QString getText(QWidget* parent, const QString& title, const QString& label,
                QLineEdit::EchoMode mode = QLineEdit::Normal, const QString& text = QString(),
                bool* ok = nullptr);
QString getItem(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                int current = 0, bool editable = true, bool* ok = nullptr);
int getInt(QWidget* parent, const QString& title, const QString& label, int value = 0,
           int minValue = -2147483647, int maxValue = 2147483647, int step = 1, bool* ok = nullptr);
double getDouble(QWidget* parent, const QString& title, const QString& label, double value = 0,
                 double minValue = -2147483647, double maxValue = 2147483647, int decimals = 1,
                 bool* ok = nullptr);

// Empty text (or an empty list) when the user cancelled.
QString getOpenFileName(QWidget* parent, const QString& caption = QString(), const QString& dir = QString(),
                        const QString& filter = QString());
QStringList getOpenFileNames(QWidget* parent, const QString& caption = QString(),
                             const QString& dir = QString(), const QString& filter = QString());
QString getSaveFileName(QWidget* parent, const QString& caption = QString(), const QString& dir = QString(),
                        const QString& filter = QString());
QString getExistingDirectory(QWidget* parent, const QString& caption = QString(),
                             const QString& dir = QString());

// Runs a page's own modal dialog; returns its result code (QDialog::Accepted, ...). Before
// it runs, the dialog is fitted into its screen (see fitToScreen) and handed to the
// presenter, if one is installed.
int exec(QDialog* dialog);

// The part of the screen a dialog of `parent` may take: the available area (without task
// bars) of the screen the parent window is on, less the room the window manager's frame
// takes around a window.
QRect roomOnScreen(const QWidget* parent);

// Keeps `dialog` within `room`: the size the dialog asked for where it fits, else as much
// as fits; a dialog whose contents need more than the room keeps them in a scroll area, so
// every field and button stays reachable. Safe to call again.
void fitToScreen(QDialog* dialog, const QRect& room);

// Called with every dialog `exec` runs, after it was fitted and before it is shown or
// handed to a test's handler: the main window puts it into its language there. nullptr
// removes it.
void setPresenter(const std::function<void(QDialog*)>& presenter);

// Puts a message's title and text, an input's caption and label and a file dialog's
// caption into the window's language before they are shown (or handed to a test's
// handler); the main window sets it. What the user types or picks is never translated.
// nullptr shows them as given.
void setTranslator(const std::function<QString(const QString&)>& translator);

// The folder a file is saved to unless the user picks another: the user's Downloads
// folder; without one, the Documents folder; without either, the home folder.
QString defaultSaveDir();

// Where a file dialog starts: an absolute path as given; an empty or relative one (a bare
// file name) under defaultSaveDir(), which is made when it is missing, never the
// program's working folder.
QString startingPath(const QString& given);

} // namespace Dialogs
