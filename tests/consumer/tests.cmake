# The package as users consume it, in every tree:
#   consumer.package    installs this build and builds tests/consumer against
#                       the install with find_package(tirvale COMPONENTS ...);
#   consumer.subproject a parent project that includes CTest and adds this
#                       source tree with add_subdirectory, configured with
#                       GoogleTest out of reach: it must need none.
# Not in a sanitizer tree: its installed library needs the sanitizer's
# run-time, which a user's build would not link.
find_program(TIRVALE_BASH bash)
if(NOT TIRVALE_BASH OR TIRVALE_SANITIZE)
  return()
endif()
set(objdump host)
if(WIN32)
  if(CMAKE_OBJDUMP)
    set(objdump ${CMAKE_OBJDUMP})
  else()
    find_program(TIRVALE_OBJDUMP NAMES objdump)
    set(objdump ${TIRVALE_OBJDUMP})
  endif()
  if(NOT objdump)
    return()
  endif()
endif()
set(work ${PROJECT_BINARY_DIR}/consumer-tests)
# A 64-bit tree's consumer gets the companion too, from the i686 tree that
# scripts/build.sh builds beside it (the tree tests/wine takes its 32-bit
# programs from).
set(build32 "")
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(TIRVALE_I686_BUILD_DIR "${CMAKE_BINARY_DIR}/../win32" CACHE PATH
      "The i686 build tree, for the 64-bit tree's mixed-architecture tests")
  set(build32 ${TIRVALE_I686_BUILD_DIR})
endif()
add_test(NAME consumer.package
  COMMAND ${TIRVALE_BASH} ${CMAKE_CURRENT_LIST_DIR}/check_consumer.sh
          ${PROJECT_BINARY_DIR} ${work}/package ${CMAKE_CURRENT_LIST_DIR} "${CMAKE_TOOLCHAIN_FILE}" ${objdump}
          ${build32})
add_test(NAME consumer.subproject
  COMMAND ${TIRVALE_BASH} ${CMAKE_CURRENT_LIST_DIR}/check_subproject.sh
          ${PROJECT_SOURCE_DIR} ${work}/subproject ${CMAKE_CURRENT_LIST_DIR}/parent "${CMAKE_TOOLCHAIN_FILE}")
set_tests_properties(consumer.package consumer.subproject PROPERTIES TIMEOUT 300)
