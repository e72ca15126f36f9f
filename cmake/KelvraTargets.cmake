# Every library and test executable is the set of sources in its folder: adding a
# file needs no edit here, and a broken file only breaks its own target.

set(KELVRA_QT_PCH <QObject> <QString> <QStringList> <QVariant> <QList> <QHash> <QMap> <QDir> <QFileInfo>)
set(KELVRA_WIDGETS_PCH ${KELVRA_QT_PCH} <QWidget> <QPainter> <QLabel> <QPushButton>)

# Moc runs again when a folder gains or loses a file: the glob re-runs CMake, but the moc
# step only watches the files it saw last time, so a new header with Q_OBJECT would
# otherwise link without its meta-object code. Dropping the step's stamp makes it rescan.
function(kelvra_watch_sources name)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.txt)
  string(JOIN "\n" content ${ARGN})
  if(EXISTS ${list_file})
    file(READ ${list_file} previous)
    if(NOT previous STREQUAL content)
      file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp)
    endif()
  endif()
  file(WRITE ${list_file} "${content}")
endfunction()

# kelvra_add_library(<name> SHARED|STATIC [WIDGETS] [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
function(kelvra_add_library name kind)
  cmake_parse_arguments(ARG "WIDGETS" "" "PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER srcs EXCLUDE REGEX "/tools/")
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(NOT cpps)
    # A folder without code yet: an interface target, so dependents still configure.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_DEPS})
    return()
  endif()
  add_library(${name} ${kind} ${srcs})
  if(kind STREQUAL "SHARED")
    # Installed side by side, each library finds the others in its own folder.
    set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
    install(TARGETS ${name} LIBRARY DESTINATION ${KELVRA_INSTALL_LIBDIR})
  endif()
  kelvra_watch_sources(${name} ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(ARG_WIDGETS)
    target_precompile_headers(${name} PRIVATE ${KELVRA_WIDGETS_PCH})
  else()
    target_precompile_headers(${name} PRIVATE ${KELVRA_QT_PCH})
  endif()
endfunction()

# kelvra_add_tests(<name> LIBS ...): one GoogleTest executable from the folder's
# sources; every test case becomes its own CTest test, run in its own process.
function(kelvra_add_tests name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  # Small programs a suite starts as child processes live in its helpers/ folder.
  list(FILTER srcs EXCLUDE REGEX "/helpers/")
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(NOT cpps)
    return()
  endif()
  add_executable(${name} ${srcs})
  kelvra_watch_sources(${name} ${srcs})
  target_link_libraries(${name} PRIVATE KelvraTestSupport ${ARG_LIBS})
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> ${KELVRA_WIDGETS_PCH})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
