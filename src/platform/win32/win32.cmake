# The Windows side of the core's interfaces.
add_library(ddns_win32 STATIC
    ${CMAKE_CURRENT_LIST_DIR}/win32_autostart.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win32_place.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win32_process.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win32_protection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win32_registry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win32_tcp.cpp
)
target_compile_definitions(ddns_win32 PUBLIC WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
target_link_libraries(ddns_win32 PUBLIC ddns_core crypt32 ws2_32 PRIVATE ddns_options)
