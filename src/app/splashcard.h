#pragma once

#include <QWidget>

class QLabel;

// The card shown while the main window is being built; it has no timer of its own.
class SplashCard : public QWidget
{
public:
    SplashCard();
    ~SplashCard() override;

    // `text` is the English words: shown in the language this machine is set to.
    void setStatus(const QString& text);
    void showCentered();

    // The logo's box and the drawn logo inside it.
    static const QSize kLogoBox;
    static const QSize kLogoSize;

private:
    QLabel* m_status = nullptr;
};
