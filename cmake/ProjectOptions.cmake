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

# GCC 12 reports impossible overlaps and uninitialised reads in optimised std::string code
# (its bugs 105329 and 105562).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(ddns_options INTERFACE -Wno-restrict -Wno-maybe-uninitialized)
endif()

# One .exe that needs no DLL beyond Windows' own.
if(WIN32)
    target_link_options(ddns_options INTERFACE -static -static-libgcc -static-libstdc++)
endif()

# What a distribution's packages are built with: checked buffers, stack guards, read-only
# relocations, a position-independent program.
if(NOT WIN32 AND NOT DDNS_FUZZ AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(ddns_options INTERFACE -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
    target_link_options(ddns_options INTERFACE -Wl,-z,relro -Wl,-z,now)
endif()
