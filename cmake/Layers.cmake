# Each layer's target sees the headers of its own folder and, through what it links, those of
# the layers below it, and nothing else: its include root holds links to its own folder's
# headers only (not its subfolders', which are other targets), so that an include of a layer it
# may not use fails to build instead of passing by convention.
#   ddns_layer(TARGET FOLDER): FOLDER relative to src/, as the includes name it ("core",
#   "ui/qt"); the root is PUBLIC, so the layers above see it too.
function(ddns_layer target folder)
    set(root ${CMAKE_BINARY_DIR}/layers/${target})
    file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(header ${headers})
        get_filename_component(name ${header} NAME)
        file(CREATE_LINK ${header} ${root}/${folder}/${name} SYMBOLIC)
    endforeach()
    get_target_property(kind ${target} TYPE)
    if(kind STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${root})
    else()
        target_include_directories(${target} PUBLIC ${root})
    endif()
endfunction()
