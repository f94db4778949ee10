// The facade as a QML engine sees it: published as `bridge`, its properties bind and
// follow the session.

#include "companion/mobilebridge.h"
#include "companionfixture.h"
#include "support/testmain.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQmlExpression>

using namespace CompanionFixture;

class TstMobileBridgeQml : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
    }
    void cleanup() { m_env.reset(); }

    void screenReadsLoggedIn()
    {
        AuthManager::instance().setSession({}, QString(), QString(), QString(), false);
        MobileBridge bridge;
        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("bridge"), &bridge);
        // An expression in the engine's root context, as a screen's binding is: it needs
        // no QML module, only the engine and the published object.
        QQmlExpression signedIn(engine.rootContext(), nullptr, QStringLiteral("bridge.loggedIn"));
        signedIn.setNotifyOnValueChanged(true);
        QSignalSpy changed(&signedIn, &QQmlExpression::valueChanged);
        QCOMPARE(signedIn.evaluate(), QVariant(false));
        QVERIFY2(!signedIn.hasError(), qPrintable(signedIn.error().toString()));
        QQmlExpression status(engine.rootContext(), nullptr, QStringLiteral("bridge.syncStatus + '/' + bridge.offline"));
        QCOMPARE(status.evaluate().toString(), QStringLiteral("offline/false"));

        // Signing in elsewhere reaches the binding through stateChanged.
        signIn(QStringLiteral("owner-1"), QStringLiteral("owner"), 0, kCompanionBusiness);
        QTRY_VERIFY(changed.count() >= 1);
        QCOMPARE(signedIn.evaluate(), QVariant(true));
        QQmlExpression visible(engine.rootContext(), nullptr, QStringLiteral("bridge.modulePermission('customers')"));
        QCOMPARE(visible.evaluate().toString(), QStringLiteral("view"));
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_MAIN(TstMobileBridgeQml)
#include "tst_mobilebridgeqml.moc"
