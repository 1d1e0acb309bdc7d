# The Debian package of the desktop program (`cpack -G DEB` in a release build folder): the
# program, its launcher, icons, AppStream metadata and manual page; the machine's settings folder
# is made by the maintainer scripts, which a package cannot ship as files.
set(pkg varkel-ddns-client)
set(dir ${CMAKE_CURRENT_LIST_DIR})

install(FILES ${dir}/linux/${pkg}.desktop DESTINATION share/applications)
install(FILES ${dir}/linux/net.varkel.ddns_client.metainfo.xml DESTINATION share/metainfo)
foreach(size 16 32 48)
    install(FILES ${PROJECT_SOURCE_DIR}/src/ui/icons/ddns-${size}.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${pkg}.png)
endforeach()

# Compressed without a time stamp, so the same sources make the same package.
set(compressed)
foreach(file linux/${pkg}.1 debian/changelog)
    get_filename_component(name ${file} NAME)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${name}.gz
        COMMAND gzip -9n -c ${dir}/${file} > ${CMAKE_BINARY_DIR}/${name}.gz
        DEPENDS ${dir}/${file} VERBATIM)
    list(APPEND compressed ${CMAKE_BINARY_DIR}/${name}.gz)
endforeach()
add_custom_target(package_documents ALL DEPENDS ${compressed})
install(FILES ${CMAKE_BINARY_DIR}/${pkg}.1.gz DESTINATION share/man/man1)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz ${dir}/debian/copyright
        DESTINATION share/doc/${pkg})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${pkg})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Varkel.NET <ddns@varkel.net>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps a dynamic DNS host name in step with this machine's address")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A small program for the notification area. It checks the machine's public
address every 5, 15, 30 or 90 minutes, through the service's address echo or
a script of the user's, and when the address changed it runs curl to post the
update over HTTPS with digest login.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "curl")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${dir}/debian/postinst ${dir}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
include(CPack)
