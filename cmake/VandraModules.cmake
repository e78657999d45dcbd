# The library is one shared target, `vandra`, assembled from one static module per source folder.
# Modules keep the layering of the source tree visible to the build (a module links only the modules
# it may use) and let a test executable link just the layers it exercises.

# The module archives are thin (they name the object files instead of holding a copy): the shared
# library is linked from the same objects, and a second copy of every object is a fifth of the build
# folder. Nothing installs them; they serve the white-box tests and the benchmarks.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  foreach(lang C CXX)
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
  endforeach()
endif()

set(VANDRA_WARNINGS -Wall -Wextra -Wno-unused-parameter)
# CI builds with warnings as errors (./vandra test sets this when CI=true).
option(VANDRA_WERROR "Treat compiler warnings in our own code as errors" OFF)
if(VANDRA_WERROR)
  list(APPEND VANDRA_WARNINGS -Werror)
endif()
set_property(GLOBAL PROPERTY VANDRA_MODULES "")
# Every module named so far, built or not (a folder without sources yet makes no target); a
# dependency on a vandra_ name outside this list is a misspelling and stops the configure step.
set_property(GLOBAL PROPERTY VANDRA_DECLARED_MODULES "")

# vandra_resolve_deps(<out var> <context> <deps>...): the deps that are targets, or outside libraries.
function(vandra_resolve_deps out context)
  get_property(declared GLOBAL PROPERTY VANDRA_DECLARED_MODULES)
  set(deps "")
  foreach(d IN LISTS ARGN)
    if(d MATCHES "^vandra_" AND NOT d STREQUAL "vandra_testsupport")
      if(NOT d IN_LIST declared)
        message(FATAL_ERROR "${context}: unknown module '${d}' (modules declared so far: ${declared})")
      endif()
      if(TARGET ${d})
        list(APPEND deps ${d})
      endif()
    else()
      list(APPEND deps ${d})
    endif()
  endforeach()
  set(${out} ${deps} PARENT_SCOPE)
endfunction()

# vandra_module(<name> DIR <folder under src> [DEPS <modules or targets>...])
# Every .cpp/.h/.qrc directly in the folder belongs to the module.
function(vandra_module name)
  cmake_parse_arguments(M "" "DIR" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/src/${M_DIR}/*.cpp
       ${PROJECT_SOURCE_DIR}/src/${M_DIR}/*.c
       ${PROJECT_SOURCE_DIR}/src/${M_DIR}/*.h
       ${PROJECT_SOURCE_DIR}/src/${M_DIR}/*.qrc)
  vandra_resolve_deps(deps "module ${name}" ${M_DEPS})
  set_property(GLOBAL APPEND PROPERTY VANDRA_DECLARED_MODULES vandra_${name})
  if(NOT srcs)
    return()
  endif()
  add_library(vandra_${name} STATIC ${srcs})
  target_include_directories(vandra_${name} PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
      $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/src>)
  target_compile_options(vandra_${name} PRIVATE ${VANDRA_WARNINGS})
  # The shared library exports what its headers mark VANDRA_EXPORT, nothing else.
  set_target_properties(vandra_${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(vandra_${name} PUBLIC QT_NO_KEYWORDS VANDRA_STATIC_MODULE)
  target_link_libraries(vandra_${name} PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets ${deps})
  # One precompiled header for every module (the first module makes it, the others reuse it): a
  # header of Qt's widgets precompiled with debug information is over 150 MB, once per target.
  if(TARGET vandra_core AND NOT name STREQUAL "core")
    target_precompile_headers(vandra_${name} REUSE_FROM vandra_core)
  else()
    target_precompile_headers(vandra_${name} PRIVATE
        <QtCore/QString> <QtCore/QStringList> <QtCore/QVariant> <QtCore/QObject>
        <QtCore/QDateTime> <QtWidgets/QWidget> <vector> <memory> <functional>)
  endif()
  set_property(GLOBAL APPEND PROPERTY VANDRA_MODULES vandra_${name})
endfunction()

# vandra_test(<name> DIR <folder under tests> [LIBS <modules>...])
# One GoogleTest executable per test folder, registered with CTest test by test.
function(vandra_test name)
  cmake_parse_arguments(T "" "DIR" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${T_DIR}/*.cpp ${PROJECT_SOURCE_DIR}/tests/${T_DIR}/*.h)
  if(NOT srcs)
    return()
  endif()
  vandra_resolve_deps(libs "test ${name}" ${T_LIBS})
  add_executable(test_${name} ${srcs})
  # GoogleTest's EXPECT macros under an unbraced if trip -Wdangling-else; tests fill aggregates partly
  # on purpose.
  target_compile_options(test_${name} PRIVATE ${VANDRA_WARNINGS} -Wno-dangling-else -Wno-missing-field-initializers)
  target_link_libraries(test_${name} PRIVATE vandra_testsupport ${libs})
  # The test harness library makes the tests' precompiled header; every test executable reuses it.
  target_precompile_headers(test_${name} REUSE_FROM vandra_testsupport)
  # Test names only: a parameter without a printer would show as a byte dump in every name. No
  # ENVIRONMENT here: gtest_discover_tests keeps only the first element of a list-valued property; the
  # test main sets the offscreen platform and the sources and artifacts folders are compiled in.
  gtest_discover_tests(test_${name} NO_PRETTY_VALUES
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
      DISCOVERY_TIMEOUT 60)
endfunction()
