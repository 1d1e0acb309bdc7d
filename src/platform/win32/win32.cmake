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

# The window and tray in plain Win32, and the program.
add_library(ddns_win32_ui STATIC ${CMAKE_CURRENT_LIST_DIR}/../../ui/win32/win32_main_form.cpp)
target_link_libraries(ddns_win32_ui PUBLIC ddns_win32 comctl32 comdlg32 shell32 PRIVATE ddns_options)

set(ICON_PATH ${PROJECT_SOURCE_DIR}/src/ui/icons/ddns.ico)
set(MANIFEST_PATH ${PROJECT_SOURCE_DIR}/src/app/win32/app.manifest)
configure_file(${CMAKE_CURRENT_LIST_DIR}/../../app/win32/app.rc.in ${CMAKE_CURRENT_BINARY_DIR}/app.rc @ONLY)

function(ddns_windows_executable name echo_url update_url)
    set(ECHO_URL ${echo_url})
    set(UPDATE_URL ${update_url})
    set(MACHINE_DIR "")
    set(AUTOSTART_DIR "")
    set(USER_STORE_NAME "")
    configure_file(${CMAKE_CURRENT_LIST_DIR}/../../app/build_settings.h.in
                   ${CMAKE_CURRENT_BINARY_DIR}/generated/${name}/app/build_settings.h @ONLY)
    add_executable(${name} WIN32 ${CMAKE_CURRENT_LIST_DIR}/../../app/win32/win32_main.cpp ${CMAKE_CURRENT_BINARY_DIR}/app.rc)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated/${name})
    target_link_libraries(${name} PRIVATE ddns_win32_ui ddns_options)
endfunction()

ddns_windows_executable(varkel-ddns-client "${DDNS_ADDRESS_ECHO_URL}" "${DDNS_UPDATE_URL}")
