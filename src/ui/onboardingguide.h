#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QFrame;
class QLabel;
class QPushButton;

// The quick-start guide: one card per setup task, chosen for the shop's business mode. It
// opens no page itself: an action button closes it and names the page through
// `openRequested`; the main window's launcher opens the page and its tour.
class OnboardingGuideDialog : public QDialog
{
    Q_OBJECT

public:
    struct Step
    {
        QString icon;
        QString title;
        QString body;
        QStringList tips;
        QString actionLabel;
        // "business", "products", "customers", "payments", "pos", "jobs", "pharmacy",
        // "purchases" or "backup"; empty on a card without an action.
        QString actionRoute;
    };

    // `mode` is a Pharmacy::BusinessMode value.
    OnboardingGuideDialog(int mode, QWidget* parent = nullptr);
    ~OnboardingGuideDialog() override;

    // The per-machine flag that shows the guide once after a new business was set up.
    static bool isPending();
    static void setPending(bool pending);

    const QList<Step>& steps() const { return m_steps; }
    int currentIndex() const { return m_index; }
    // Shows the card at `index` (kept within the cards), as Back and Next would.
    void showCard(int index);

signals:
    void openRequested(const QString& routeKey);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString tr2(const QString& s) const;
    void buildSteps();
    void buildUi();
    void refresh();
    // One card's texts, without sizing.
    void showTexts(int index);
    // The height the tallest card's wrapped texts need at the fixed width.
    void fitHeightToText();

    QList<Step> m_steps;
    int m_index = 0;
    int m_mode = 0;
    int m_cardsHeight = 0;
    bool m_measuredShown = false;
    QLabel* m_stepLabel = nullptr;
    QPushButton* m_skipBtn = nullptr;
    QFrame* m_progressTrack = nullptr;
    QFrame* m_progressFill = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_body = nullptr;
    QFrame* m_tipsFrame = nullptr;
    QLabel* m_tips = nullptr;
    QPushButton* m_actionBtn = nullptr;
    QLabel* m_dots = nullptr;
    QPushButton* m_backBtn = nullptr;
    QPushButton* m_nextBtn = nullptr;
};
