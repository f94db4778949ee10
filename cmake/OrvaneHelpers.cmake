# Shared build helpers.

# Precompiled Qt and std headers. Project headers never go in here. Every library and tool
# of the program reuses the one header built by orvane_qtpch: a copy per target cost a
# compile and 130 MB of disk each, and a CI machine once ran out of disk on them. The
# header holds Qt Core only, so the other Qt modules' macros a target adds do not touch it.
add_library(orvane_qtpch STATIC "${CMAKE_CURRENT_LIST_DIR}/qtpch.cpp")
target_link_libraries(orvane_qtpch PRIVATE Qt6::Core)
set_target_properties(orvane_qtpch PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF)
target_precompile_headers(orvane_qtpch PRIVATE
  <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QVariant>
  <QtCore/QVariantMap> <QtCore/QList> <QtCore/QHash> <QtCore/QMap>
  <QtCore/QDateTime> <QtCore/QDebug> <QtCore/QJsonObject> <QtCore/QJsonArray>
  <QtCore/QJsonDocument> <functional> <memory> <optional> <vector>)
function(orvane_qt_pch target)
  target_precompile_headers(${target} REUSE_FROM orvane_qtpch)
endfunction()

# The tests' precompiled header, built once by the test support library and reused by
# every test: Qt Test with the widget, SQL and network headers the tests use. A reused
# header needs the same Qt module macros in every test, so the support library brings
# all of these modules to each of them.
set(ORVANE_TEST_PCH_HEADERS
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
function(orvane_test_pch target)
  target_precompile_headers(${target} PRIVATE ${ORVANE_TEST_PCH_HEADERS})
  orvane_test_flags(${target})
endfunction()

# Qt Test defines each target's own build and source folder, which would make the shared
# header fit only the tests of one folder; those serve QFINDTESTDATA alone, which the
# tests do not use (they are given their paths by definitions of their own).
# Test code is compiled without optimisation: it runs once per CI run and calls into the
# optimised libraries for the work, so -O0 pays back in compile time. The shared header and
# every test reusing it must agree on it.
function(orvane_test_flags target)
  target_compile_options(${target} PRIVATE -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR -O0)
endfunction()

# orvane_add_library(NAME name [RECURSE] [LIBS ...] [EXCLUDE file ...] [EXTRA_SOURCES ...])
# A library of the program: every .cpp/.h of the calling folder (with RECURSE, of its
# domain sub-folders too) less the EXCLUDE files, PUBLIC include dir = src/, LIBS linked
# PUBLIC. It is shared (unless ORVANE_SHARED_LIBS is off), compiles in unity units of
# ORVANE_UNITY_BATCH sources with the shared Qt headers precompiled, and runs moc on its own
# sources, wherever it is called from. A new file joins it by being in the folder.
#
# A module keeps its schema hook (called by the data layer's schema sequence) in a small
# library of its own and its service in the folder's main library, its pages in a `ui/`
# sub-folder that is a library of its own (with a CMakeLists.txt calling this helper again):
#
#   add_library(orvane_expiry_schema ${ORVANE_LIBRARY_TYPE} expiryschema.cpp expiryschema.h)
#   ...
#   orvane_add_library(NAME orvane_expiry LIBS orvane_expiry_schema orvane_data
#     EXCLUDE expiryschema.cpp expiryschema.h)
#   add_subdirectory(ui)    # ui/CMakeLists.txt: orvane_add_library(NAME orvane_expiry_ui
#                           #   LIBS orvane_expiry orvane_ui Qt6::Widgets)
#
# QML files and other resources come in through a .qrc in EXTRA_SOURCES (rcc runs on it):
#   orvane_add_library(NAME orvane_companion LIBS orvane_sync orvane_printing Qt6::Qml
#     EXTRA_SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/qml/companion.qrc")
function(orvane_add_library)
  cmake_parse_arguments(ARG "RECURSE" "NAME" "LIBS;EXTRA_SOURCES;EXCLUDE" ${ARGN})
  if(ARG_RECURSE)
    set(_glob GLOB_RECURSE)
  else()
    set(_glob GLOB)
  endif()
  file(${_glob} _srcs CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  foreach(_excluded IN LISTS ARG_EXCLUDE)
    get_filename_component(_excluded "${_excluded}" ABSOLUTE)
    list(REMOVE_ITEM _srcs "${_excluded}")
  endforeach()
  add_library(${ARG_NAME} ${ORVANE_LIBRARY_TYPE} ${_srcs} ${ARG_EXTRA_SOURCES})
  set_target_properties(${ARG_NAME} PROPERTIES
    UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ORVANE_UNITY_BATCH} AUTOMOC ON AUTORCC ON)
  target_include_directories(${ARG_NAME} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_LIBS})
  orvane_qt_pch(${ARG_NAME})
endfunction()

# Test programs run moc themselves, only on the test sources that declare a QObject (a
# test's classes live in its .cpp, which includes its own "tst_x.moc"): no automatic moc
# pass and no moc unit per program.
function(orvane_test_moc target)
  set(_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_moc")
  target_include_directories(${target} PRIVATE "${_dir}")
  foreach(_src IN LISTS ARGN)
    if(NOT _src MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(_abs "${_src}" ABSOLUTE)
    file(STRINGS "${_abs}" _qobject REGEX "Q_OBJECT|Q_GADGET")
    if(NOT _qobject)
      continue()
    endif()
    get_filename_component(_name "${_src}" NAME_WE)
    qt6_generate_moc("${_abs}" "${_dir}/${_name}.moc" TARGET ${target})
    # Listed as a source of the program, so it is made before any of the program's units
    # (a test file may be compiled inside a unit of several).
    target_sources(${target} PRIVATE "${_dir}/${_name}.moc")
  endforeach()
endfunction()

# orvane_add_test(NAME tst_x SOURCES ... LIBS ... [GUI] [OWN_MAIN] [TIMEOUT s] [LABELS ...]
#                 [DEFINITIONS ...] [DEPENDS ...] [SHARDS n])
# Every test runs offscreen, with a time-out and labels, from CTest, under its own name.
# The tests of one folder are built into one program (tests_<folder>), which runs the test
# its first argument names (see tests/support/testmain.h); each test still runs alone in
# its own process. That saves a moc run, a moc unit and a link of every library per test.
# OWN_MAIN: a test with a main of its own (one that starts itself as a child with
# arguments of its own) is a program of its own. DEFINITIONS apply to the test's own
# sources; DEPENDS are targets its program needs built first.
# SHARDS: a long test runs as n CTest tests, tst_x_1of<n> ... tst_x_<n>of<n>, each running
# every n-th of its test functions in a process of its own (tests/support/main/testmain.cpp),
# so that no single test holds a small machine's last minutes. Not with OWN_MAIN.
function(orvane_add_test)
  cmake_parse_arguments(ARG "GUI;OWN_MAIN" "NAME;TIMEOUT;SHARDS" "SOURCES;LIBS;LABELS;DEFINITIONS;DEPENDS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(ARG_OWN_MAIN)
    set(_exe ${ARG_NAME})
    add_executable(${_exe} ${ARG_SOURCES})
    target_link_libraries(${_exe} PRIVATE orvane_testsupport Qt6::Test)
    target_precompile_headers(${_exe} REUSE_FROM orvane_testsupport)
    orvane_test_flags(${_exe})
    set(_command ${_exe})
  else()
    file(RELATIVE_PATH _rel "${PROJECT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
    string(REPLACE "/" "_" _rel "${_rel}")
    set(_exe tests_${_rel})
    if(NOT TARGET ${_exe})
      add_executable(${_exe})
      target_link_libraries(${_exe} PRIVATE orvane_testmain orvane_testsupport Qt6::Test)
      target_precompile_headers(${_exe} REUSE_FROM orvane_testsupport)
      orvane_test_flags(${_exe})
    endif()
    target_sources(${_exe} PRIVATE ${ARG_SOURCES})
    set(_command ${_exe} ${ARG_NAME})
  endif()
  orvane_test_moc(${_exe} ${ARG_SOURCES})
  target_link_libraries(${_exe} PRIVATE ${ARG_LIBS})
  set(_own_sources)
  foreach(_src IN LISTS ARG_SOURCES)
    if(_src MATCHES "\\.cpp$")
      list(APPEND _own_sources ${_src})
    endif()
  endforeach()
  if(ARG_DEFINITIONS)
    set_property(SOURCE ${_own_sources} APPEND PROPERTY COMPILE_DEFINITIONS ${ARG_DEFINITIONS})
  endif()
  if(ARG_DEPENDS)
    add_dependencies(${_exe} ${ARG_DEPENDS})
  endif()
  # What orvane_use_cloud_standin needs to find the test's program and sources.
  set_property(GLOBAL PROPERTY ORVANE_TEST_EXE_${ARG_NAME} ${_exe})
  set_property(GLOBAL PROPERTY ORVANE_TEST_SOURCES_${ARG_NAME} ${_own_sources})
  set(_labels ${ARG_LABELS})
  if(ARG_GUI)
    list(APPEND _labels gui)
  endif()
  # ORVANE_READY_DATABASES: where the test programs and the device programs they start share
  # the database files they built (tests/support/readydatabases.h).
  set(_env "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false;ORVANE_STANDIN=$<TARGET_FILE_DIR:${_exe}>")
  list(APPEND _env "ORVANE_READY_DATABASES=${PROJECT_BINARY_DIR}/ready-databases")
  if(ARG_SHARDS AND NOT ARG_OWN_MAIN)
    foreach(_k RANGE 1 ${ARG_SHARDS})
      set(_shard ${ARG_NAME}_${_k}of${ARG_SHARDS})
      add_test(NAME ${_shard} COMMAND ${_command})
      set_tests_properties(${_shard} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${_labels}"
        ENVIRONMENT "${_env};ORVANE_TEST_SHARD=${_k}/${ARG_SHARDS}")
    endforeach()
  else()
    add_test(NAME ${ARG_NAME} COMMAND ${_command})
    set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${_labels}" ENVIRONMENT "${_env}")
  endif()
endfunction()
