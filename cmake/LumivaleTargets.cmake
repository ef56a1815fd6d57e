# Settings every Lumivale target shares, applied per target (never directory-wide).
function(lumivale_target_defaults target)
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(LUMIVALE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(LUMIVALE_SANITIZE)
    # Every report stops the program, so a test cannot pass over one.
    target_compile_options(${target} PRIVATE
      -fsanitize=${LUMIVALE_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=${LUMIVALE_SANITIZE})
    # GCC 12 and later warn at every std::atomic_thread_fence, which Qt's headers use (QGlobalStatic)
    # and ThreadSanitizer does not model; the fences guard Qt's own statics, not our hand-offs.
    if(LUMIVALE_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-tsan)
    endif()
  endif()
endfunction()

# A headless QtTest executable registered with CTest.
#   lumivale_add_test(NAME name SOURCES a.cpp ... [LIBS extra ...] [ENVIRONMENT VAR=value ...] [UNPRIVILEGED])
# UNPRIVILEGED registers it a second time as name_unprivileged, run as the user nobody when CTest runs
# as root (CI does): for suites whose failure paths only an ordinary user meets.
function(lumivale_add_test)
  cmake_parse_arguments(T "UNPRIVILEGED" "NAME" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  lumivale_target_defaults(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE lumivale_core lumivale_testsupport Qt6::Test ${T_LIBS})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  # A hung suite stops at the time-out instead of CTest's default of 1500 s; the slowest suite takes
  # a few seconds here, and a few times that under the sanitizers.
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;${T_ENVIRONMENT}"
    TIMEOUT 300)
  if(T_UNPRIVILEGED)
    add_test(NAME ${T_NAME}_unprivileged
      COMMAND ${PROJECT_SOURCE_DIR}/tests/support/run-unprivileged.sh $<TARGET_FILE:${T_NAME}>)
    set_tests_properties(${T_NAME}_unprivileged PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;${T_ENVIRONMENT}"
      TIMEOUT 300)
  endif()
endfunction()

# An executable that loads the views from the library lumivale-views (not on macOS), built with it.
function(lumivale_load_views target)
  target_link_libraries(${target} PRIVATE lumivale_app)
  add_dependencies(${target} lumivale-views)
endfunction()
