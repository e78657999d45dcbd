# The library is one shared target, `vandra`, assembled from one static module per source folder.
# Modules keep the layering of the source tree visible to the build (a module links only the modules
# it may use) and let a test executable link just the layers it exercises.

set(VANDRA_WARNINGS -Wall -Wextra -Wno-unused-parameter)
set_property(GLOBAL PROPERTY VANDRA_MODULES "")

# vandra_module(<name> DIR <folder under src> [DEPS <modules or targets>...])
# Every .cpp/.h/.qrc directly in the folder belongs to the module.
function(vandra_module name)
  cmake_parse_arguments(M "" "DIR" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/src/${M_DIR}/*.cpp
       ${PROJECT_SOURCE_DIR}/src/${M_DIR}/*.c
       ${PROJECT_SOURCE_DIR}/src/${M_DIR}/*.h
       ${PROJECT_SOURCE_DIR}/src/${M_DIR}/*.qrc)
  if(NOT srcs)
    return()
  endif()
  set(deps "")
  foreach(d IN LISTS M_DEPS)
    if(TARGET ${d} OR NOT d MATCHES "^vandra_")
      list(APPEND deps ${d})
    endif()
  endforeach()
  add_library(vandra_${name} STATIC ${srcs})
  target_include_directories(vandra_${name} PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
      $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/src>)
  target_compile_options(vandra_${name} PRIVATE ${VANDRA_WARNINGS})
  target_compile_definitions(vandra_${name} PUBLIC QT_NO_KEYWORDS VANDRA_STATIC_MODULE)
  target_link_libraries(vandra_${name} PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets ${deps})
  target_precompile_headers(vandra_${name} PRIVATE
      <QtCore/QString> <QtCore/QStringList> <QtCore/QVariant> <QtCore/QObject>
      <QtCore/QDateTime> <QtWidgets/QWidget> <vector> <memory> <functional>)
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
  set(libs "")
  foreach(d IN LISTS T_LIBS)
    if(TARGET ${d} OR NOT d MATCHES "^vandra_")
      list(APPEND libs ${d})
    endif()
  endforeach()
  add_executable(test_${name} ${srcs})
  # GoogleTest's EXPECT macros under an unbraced if trip -Wdangling-else; tests fill aggregates partly
  # on purpose.
  target_compile_options(test_${name} PRIVATE ${VANDRA_WARNINGS} -Wno-dangling-else -Wno-missing-field-initializers)
  target_link_libraries(test_${name} PRIVATE vandra_testsupport ${libs})
  target_precompile_headers(test_${name} PRIVATE <gtest/gtest.h> <QtCore/QString> <QtWidgets/QWidget>)
  gtest_discover_tests(test_${name}
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VANDRA_SOURCE_DIR=${PROJECT_SOURCE_DIR};VANDRA_ARTIFACTS=${PROJECT_BINARY_DIR}/artifacts"
      DISCOVERY_TIMEOUT 60)
endfunction()
