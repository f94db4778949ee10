# Shared build helpers.

# Precompiled Qt and std headers. Project headers never go in here.
function(orvane_qt_pch target)
  target_precompile_headers(${target} PRIVATE
    <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QVariant>
    <QtCore/QVariantMap> <QtCore/QList> <QtCore/QHash> <QtCore/QMap>
    <QtCore/QDateTime> <QtCore/QDebug> <QtCore/QJsonObject> <QtCore/QJsonArray>
    <QtCore/QJsonDocument> <functional> <memory> <optional> <vector>)
endfunction()

# The tests' precompiled header, built once by the test support library and reused by
# every test: Qt Test with the widget, SQL and network headers the tests use. A reused
# header needs the same Qt module macros in every test, so the support library brings
# all of these modules to each of them.
function(orvane_test_pch target)
  target_precompile_headers(${target} PRIVATE
    <QtTest/QtTest> <QtTest/QSignalSpy>
    <QtCore/QJsonObject> <QtCore/QJsonArray> <QtCore/QJsonDocument> <QtCore/QRegularExpression>
    <QtCore/QSettings> <QtCore/QTemporaryDir> <QtCore/QProcess> <QtCore/QUuid>
    <QtSql/QSqlDatabase> <QtSql/QSqlQuery> <QtSql/QSqlError> <QtSql/QSqlRecord>
    <QtWidgets/QApplication> <QtWidgets/QWidget> <QtWidgets/QDialog> <QtWidgets/QLabel>
    <QtWidgets/QPushButton> <QtWidgets/QLineEdit> <QtWidgets/QComboBox> <QtWidgets/QCheckBox>
    <QtWidgets/QTableWidget> <QtWidgets/QListWidget> <QtWidgets/QStackedWidget>
    <QtWidgets/QVBoxLayout>
    <QtNetwork/QTcpServer> <QtNetwork/QNetworkAccessManager> <QtNetwork/QNetworkReply>
    <functional> <memory> <optional> <vector>)
  orvane_test_flags(${target})
endfunction()

# Qt Test defines each target's own build and source folder, which would make the shared
# header fit only the tests of one folder; those serve QFINDTESTDATA alone, which the
# tests do not use (they are given their paths by definitions of their own).
function(orvane_test_flags target)
  target_compile_options(${target} PRIVATE -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)
endfunction()

# orvane_add_library(NAME name [LIBS ...]) — a static library of every .cpp/.h in the
# calling folder (not sub-folders), PUBLIC include dir = src/.
function(orvane_add_library)
  cmake_parse_arguments(ARG "" "NAME" "LIBS;EXTRA_SOURCES" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  add_library(${ARG_NAME} STATIC ${_srcs} ${ARG_EXTRA_SOURCES})
  target_include_directories(${ARG_NAME} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_LIBS})
  orvane_qt_pch(${ARG_NAME})
endfunction()

# orvane_add_test(NAME tst_x SOURCES ... LIBS ... [GUI] [TIMEOUT s] [LABELS ...])
# Every test runs offscreen, with a time-out and labels, from CTest.
function(orvane_add_test)
  cmake_parse_arguments(ARG "GUI" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} orvane_testsupport Qt6::Test)
  target_precompile_headers(${ARG_NAME} REUSE_FROM orvane_testsupport)
  orvane_test_flags(${ARG_NAME})
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
  set(_labels ${ARG_LABELS})
  if(ARG_GUI)
    list(APPEND _labels gui)
  endif()
  set_tests_properties(${ARG_NAME} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${_labels}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false;ORVANE_STANDIN=$<TARGET_FILE_DIR:${ARG_NAME}>")
endfunction()
