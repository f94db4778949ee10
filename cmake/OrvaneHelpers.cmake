# Shared build helpers.

# Precompiled Qt and std headers. Project headers never go in here.
function(orvane_qt_pch target)
  target_precompile_headers(${target} PRIVATE
    <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QVariant>
    <QtCore/QVariantMap> <QtCore/QList> <QtCore/QHash> <QtCore/QMap>
    <QtCore/QDateTime> <QtCore/QDebug> <QtCore/QJsonObject> <QtCore/QJsonArray>
    <QtCore/QJsonDocument> <functional> <memory> <optional> <vector>)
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
