# The portable unit tests: the same sources on every platform.
set(DDNS_UNIT_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/address_check_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/autostart_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hive_format_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/http_response_parser_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ip_address_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/legacy_base64_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/main_form_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/overlay_hive_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/password_codec_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/registry_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_store_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_command_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_cycle_test.cpp
)
