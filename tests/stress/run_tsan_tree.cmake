# Builds the stress test in a ThreadSanitizer tree and runs it.
# -DSOURCE=<project> -DTREE=<build tree> -DCC=<C compiler> -DCXX=<C++ compiler>
cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${TREE}
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX}
    -DTIRVALE_SANITIZE=thread -DTIRVALE_BUILD_TOOLS=OFF
  OUTPUT_QUIET RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "configuring the ThreadSanitizer tree in ${TREE} failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${TREE} --target tirvale_stress -j ${jobs}
  OUTPUT_QUIET RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "building the ThreadSanitizer stress test failed")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1"
    ${TREE}/tests/stress/tirvale_stress
  RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "the stress test failed under ThreadSanitizer")
endif()
