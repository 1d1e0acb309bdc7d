# Compiler settings for the project's own targets only; third-party headers come in as SYSTEM.
add_library(ddns_options INTERFACE)
target_compile_options(ddns_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
    -Wold-style-cast -Woverloaded-virtual -Werror)

if(DDNS_SANITIZE)
    target_compile_options(ddns_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(ddns_options INTERFACE -fsanitize=address,undefined)
endif()

# GCC 12 reports impossible overlaps in optimised std::string concatenation (its bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(ddns_options INTERFACE -Wno-restrict)
endif()
