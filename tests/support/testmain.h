#pragma once

#include <QtTest/QtTest>

// The tests of one folder share one program; each test class registers itself under its
// file's name (tst_x) and runs alone in its own process, chosen by the first argument
// (tests_data tst_salecreation [QtTest options...]). A test class ends its file with
// ORVANE_TEST_MAIN(Class) (a QApplication) or ORVANE_TEST_GUILESS_MAIN(Class) (a
// QCoreApplication) instead of Qt's QTEST_MAIN.
namespace OrvaneTest {

using Runner = int (*)(int argc, char** argv);

// Registers the test of source file `file` (its base name is the test's name); `testClass`
// lists its test functions, for a test that CTest runs in shards.
bool registerTest(const char* file, Runner run, const QMetaObject* testClass);

} // namespace OrvaneTest

// The test programs compile several test files as one unit, so the runner and its
// registration are named after the test class, which is unique in its program.
#define ORVANE_TEST_REGISTER(TestObject, ...)                                                   \
    namespace {                                                                                 \
    int orvaneRunTest_##TestObject(int argc, char* argv[])                                      \
    {                                                                                           \
        TESTLIB_SELFCOVERAGE_START(#TestObject)                                                 \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                      \
        __VA_ARGS__                                                                             \
        TestObject tc;                                                                          \
        QTEST_SET_MAIN_SOURCE_PATH                                                              \
        return QTest::qExec(&tc, argc, argv);                                                   \
    }                                                                                           \
    const bool orvaneTestRegistered_##TestObject = OrvaneTest::registerTest(                    \
        __FILE__, orvaneRunTest_##TestObject, &TestObject::staticMetaObject);                   \
    }

#define ORVANE_TEST_MAIN(TestObject) ORVANE_TEST_REGISTER(TestObject, QTEST_MAIN_SETUP())
#define ORVANE_TEST_GUILESS_MAIN(TestObject) \
    ORVANE_TEST_REGISTER(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
