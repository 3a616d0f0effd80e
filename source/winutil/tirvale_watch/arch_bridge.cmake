# tirvale_arch_bridge: starts and stops the 32-bit helper of a 64-bit
# controller (arch_bridge.h). A static library of its own, so that the
# controller component and the test programs link it alike.
add_library(tirvale_arch_bridge STATIC ${CMAKE_CURRENT_LIST_DIR}/arch_bridge.cpp)
target_include_directories(tirvale_arch_bridge PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tirvale_arch_bridge PUBLIC kernel32)
tirvale_warnings(tirvale_arch_bridge)
