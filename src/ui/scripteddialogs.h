#pragma once

#include "ui/dialogs.h"

#include <QList>

#include <deque>
#include <functional>

namespace Dialogs {

// A handler for tests: it answers from a script, in the order the page asks, and keeps
// every request so the test can read what was shown. It installs itself for its own
// lifetime and puts the previous handler back afterwards.
//
// A request that finds no scripted answer is counted as unanswered and gets the careful
// answer a user backing out would give: a question gets No (or Cancel, or its default),
// a message box its default or OK, an input or file dialog is cancelled, a dialog rejected.
class ScriptedHandler : public Handler
{
public:
    using Answer = std::function<Reply(const Request&)>;

    ScriptedHandler();
    ~ScriptedHandler() override;

    ScriptedHandler(const ScriptedHandler&) = delete;
    ScriptedHandler& operator=(const ScriptedHandler&) = delete;

    // The next message box or question is answered with this button.
    void answerButton(QMessageBox::StandardButton button);
    // The next text, item or single-file dialog returns this text (ok = false cancels it).
    void answerText(const QString& text, bool ok = true);
    void answerNumber(double number, bool ok = true);
    void answerFiles(const QStringList& files);
    // The next executed dialog: the function may fill its fields; its result is returned.
    void answerDialog(std::function<int(QDialog*)> fill);
    void answerDialog(int result);
    // Any answer built by hand.
    void answer(Answer answer);

    Reply handle(const Request& request) override;

    const QList<Request>& requests() const { return m_requests; }
    QList<Request> requests(Kind kind) const;
    int count(Kind kind) const { return int(requests(kind).size()); }
    Request last() const { return m_requests.isEmpty() ? Request() : m_requests.last(); }
    int unanswered() const { return m_unanswered; }
    int pendingAnswers() const { return int(m_script.size()); }
    void clear();

    static Reply fallbackReply(const Request& request);

private:
    Handler* m_previous = nullptr;
    std::deque<Answer> m_script;
    QList<Request> m_requests;
    int m_unanswered = 0;
};

} // namespace Dialogs
