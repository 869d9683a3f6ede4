# Precompiled headers for the targets whose sources mostly parse the same system headers:
# the application module (Qt), its tests and the host's tests (Qt, GoogleTest), the
# library's own sources (the standard library, json, fmt, spdlog) and the library's tests
# (GoogleTest and the same). Only headers from outside the project go in, so editing a
# project header never rebuilds a whole target.
#
#   lumaro_precompile(<target> <set>...)          the target builds its own header
#   lumaro_precompile(<target> REUSE_FROM <other>) the target uses <other>'s header
#   QUIET_BOUNDS (with either) turns off GCC 12's false bounds warnings on std::string
#   lumaro_precompiled_header(<name> LIBS <libs...> SETS <set>...)
#       an object target <name> that only builds the header, for several targets to
#       reuse; it compiles with the usage requirements of LIBS alone.
# The compiler takes a header built with a macro defined on the command line only where
# the same macro is defined alike, so a header is built with the fewest definitions
# (the shared part) and reused by targets that add their own.
# Sets: STD, QT, TEST, QT_TEST, LIBRARY. Off with -DLUMARO_PCH=OFF.

option(LUMARO_PCH "Precompiled headers for the library, the application and the test targets" ON)

set(LUMARO_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <deque> <expected>
  <filesystem> <fstream> <functional> <map> <memory> <mutex> <numeric> <optional> <set>
  <sstream> <stdexcept> <string> <thread> <unordered_map> <utility> <variant> <vector>)
set(LUMARO_PCH_QT
  <QObject> <QString> <QStringList> <QVariant> <QDateTime> <QDir> <QFile> <QSettings>
  <QTimer> <QUrl> <QDebug> <QPointer> <QCoreApplication> <QApplication>
  <QWidget> <QLabel> <QLineEdit> <QVBoxLayout> <QHBoxLayout> <QScrollArea> <QStackedWidget>
  <QPainter> <QPainterPath> <QColor> <QPixmap> <QImage> <QMouseEvent>
  <nlohmann/json.hpp>)
set(LUMARO_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)
set(LUMARO_PCH_QT_TEST <QTest> <QSignalSpy> <QTemporaryDir>)
set(LUMARO_PCH_LIBRARY <nlohmann/json.hpp> <fmt/format.h> <spdlog/spdlog.h> <condition_variable> <future>)

function(lumaro_precompile target)
  if(NOT LUMARO_PCH OR NOT TARGET ${target})
    return()
  endif()
  cmake_parse_arguments(ARG "QUIET_BOUNDS" "REUSE_FROM" "" ${ARGN})
  if(ARG_QUIET_BOUNDS)
    # GCC 12 no longer treats the standard headers as system headers once they come from
    # a precompiled header, and then reports std::string's inlined copies as out of
    # bounds: false positives that the same sources compiled without it do not show.
    target_compile_options(${target} PRIVATE
      $<$<COMPILE_LANGUAGE:CXX>:-Wno-array-bounds -Wno-stringop-overread -Wno-stringop-overflow>)
  endif()
  if(CCACHE_PROGRAM)
    # Lets ccache's preprocessor mode hash the header's binary form instead of its text.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
  endif()
  if(ARG_REUSE_FROM)
    if(TARGET ${ARG_REUSE_FROM})
      target_precompile_headers(${target} REUSE_FROM ${ARG_REUSE_FROM})
    endif()
    return()
  endif()
  set(headers)
  foreach(set IN LISTS ARG_UNPARSED_ARGUMENTS)
    list(APPEND headers ${LUMARO_PCH_${set}})
  endforeach()
  list(REMOVE_DUPLICATES headers)
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

function(lumaro_precompiled_header name)
  if(NOT LUMARO_PCH)
    return()
  endif()
  cmake_parse_arguments(ARG "QUIET_BOUNDS" "" "LIBS;SETS" ${ARGN})
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp")
  if(NOT EXISTS "${source}")
    file(WRITE "${source}" "// Builds the precompiled header only.\n")
  endif()
  add_library(${name} OBJECT "${source}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} lumaro_warnings)
  if(ARG_QUIET_BOUNDS)
    lumaro_precompile(${name} ${ARG_SETS} QUIET_BOUNDS)
  else()
    lumaro_precompile(${name} ${ARG_SETS})
  endif()
endfunction()
