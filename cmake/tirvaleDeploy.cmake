# tirvale_deploy(<target> [DESTINATION <dir>] [COMPONENT <component>]
#                [COMPANION <dir> | NO_COMPANION])
#
# Puts what a program that embeds tirvale needs at run time beside it, in its
# build folder (a POST_BUILD copy) and in its install (under DESTINATION,
# ${CMAKE_INSTALL_BINDIR} or bin when not given):
#   tirvale.dll                the DLL of the program's architecture, which
#                              tirvale::watch loads from beside the program;
#   x86/tirvale32.dll and      the 32-bit DLL and helper through which a
#   x86/tirvale-bridge.exe     64-bit program watches 32-bit windows too, when
#                              this tirvale has them (the companion component
#                              installed into the same prefix, or COMPANION).
# COMPANION names a folder that holds those two files instead (a 32-bit
# build's bin/x86, for a project that adds tirvale's source tree);
# NO_COMPANION leaves them out. A 32-bit program gets no x86 folder: its own
# tirvale.dll already covers the 32-bit windows, and it cannot start the
# helper.
#
# Comes with find_package(tirvale) and with add_subdirectory of the source
# tree alike.
function(tirvale_deploy target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_COMPANION" "DESTINATION;COMPONENT;COMPANION" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tirvale_deploy(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "tirvale_deploy(${target}): no target ${target} (call it after add_executable)")
  endif()
  get_target_property(imported ${target} IMPORTED)
  get_target_property(type ${target} TYPE)
  if(imported OR NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
    message(FATAL_ERROR "tirvale_deploy(${target}): ${target} is not a program or DLL built by this project")
  endif()
  if(NOT TARGET tirvale::tirvale)
    message(FATAL_ERROR "tirvale_deploy(${target}): this tirvale has no tirvale.dll; it comes from a Windows build of tirvale")
  endif()

  set(dest bin)
  if(arg_DESTINATION)
    set(dest ${arg_DESTINATION})
  elseif(CMAKE_INSTALL_BINDIR)
    set(dest ${CMAKE_INSTALL_BINDIR})
  endif()
  set(component "")
  if(arg_COMPONENT)
    set(component COMPONENT ${arg_COMPONENT})
  endif()

  # The 32-bit side: for 64-bit programs only.
  set(companion "")
  if(NOT arg_NO_COMPANION AND CMAKE_SIZEOF_VOID_P EQUAL 8)
    if(arg_COMPANION)
      foreach(file tirvale32.dll tirvale-bridge.exe)
        if(NOT EXISTS ${arg_COMPANION}/${file})
          message(FATAL_ERROR "tirvale_deploy(${target}): no ${file} in ${arg_COMPANION}")
        endif()
      endforeach()
      set(companion ${arg_COMPANION}/tirvale32.dll ${arg_COMPANION}/tirvale-bridge.exe)
    elseif(TARGET tirvale::tirvale32 AND TARGET tirvale::bridge)
      set(companion $<TARGET_FILE:tirvale::tirvale32> $<TARGET_FILE:tirvale::bridge>)
    endif()
  endif()

  set(here $<TARGET_FILE_DIR:${target}>)
  set(commands COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:tirvale::tirvale> ${here})
  if(companion)
    list(APPEND commands
      COMMAND ${CMAKE_COMMAND} -E make_directory ${here}/x86
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${companion} ${here}/x86)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD ${commands} VERBATIM)
  # tirvale built in this project (add_subdirectory): the DLL comes first.
  get_target_property(dll tirvale::tirvale ALIASED_TARGET)
  if(dll)
    add_dependencies(${target} ${dll})
  endif()

  install(FILES $<TARGET_FILE:tirvale::tirvale> DESTINATION ${dest} ${component})
  if(companion)
    list(GET companion 0 dll32)
    list(GET companion 1 helper)
    install(FILES ${dll32} DESTINATION ${dest}/x86 ${component})
    install(PROGRAMS ${helper} DESTINATION ${dest}/x86 ${component})
  endif()
endfunction()
