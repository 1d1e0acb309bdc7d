# The Debian packages (`cpack -G DEB` in a release build folder): varkel-ddns-client, the desktop
# program with its launcher, icons, AppStream metadata and manual page; varkel-ddns-server, the
# update service with its systemd unit and configuration. What a package cannot ship as files
# (the machine's settings folder, a group, the service's user) is made by maintainer scripts.
set(dir ${CMAKE_CURRENT_LIST_DIR})

# Compressed without a time stamp, so the same sources make the same package.
function(ddns_gzip source output)
    add_custom_command(OUTPUT ${output} COMMAND gzip -9n -c ${source} > ${output}
        DEPENDS ${source} VERBATIM)
    set_property(GLOBAL APPEND PROPERTY ddns_compressed ${output})
endfunction()

set(client varkel-ddns-client)
install(FILES ${dir}/linux/${client}-engine.service DESTINATION lib/systemd/system COMPONENT client)
install(FILES ${dir}/linux/${client}.desktop DESTINATION share/applications COMPONENT client)
install(FILES ${dir}/linux/net.varkel.ddns_client.metainfo.xml DESTINATION share/metainfo
        COMPONENT client)
foreach(size 16 32 48)
    install(FILES ${PROJECT_SOURCE_DIR}/src/ui/icons/ddns-${size}.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${client}.png
            COMPONENT client)
endforeach()
ddns_gzip(${dir}/linux/${client}.1 ${CMAKE_BINARY_DIR}/${client}.1.gz)
ddns_gzip(${dir}/debian/changelog ${CMAKE_BINARY_DIR}/${client}.changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/${client}.1.gz DESTINATION share/man/man1 COMPONENT client)
install(FILES ${CMAKE_BINARY_DIR}/${client}.changelog.gz DESTINATION share/doc/${client}
        RENAME changelog.gz COMPONENT client)
install(FILES ${dir}/debian/copyright DESTINATION share/doc/${client} COMPONENT client)

set(server varkel-ddns-server)
install(FILES ${dir}/server/${server}.service DESTINATION lib/systemd/system COMPONENT server)
install(FILES ${dir}/server/server.conf DESTINATION /etc/${server} COMPONENT server)
ddns_gzip(${dir}/server/${server}.8 ${CMAKE_BINARY_DIR}/${server}.8.gz)
ddns_gzip(${dir}/server/debian/changelog ${CMAKE_BINARY_DIR}/${server}.changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/${server}.8.gz DESTINATION share/man/man8 COMPONENT server)
install(FILES ${CMAKE_BINARY_DIR}/${server}.changelog.gz DESTINATION share/doc/${server}
        RENAME changelog.gz COMPONENT server)
install(FILES ${dir}/server/debian/copyright DESTINATION share/doc/${server} COMPONENT server)

get_property(compressed GLOBAL PROPERTY ddns_compressed)
add_custom_target(package_documents ALL DEPENDS ${compressed})

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client server)
set(CPACK_PACKAGE_NAME varkel-ddns)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Varkel.NET <ddns@varkel.net>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME ${client})
set(CPACK_COMPONENT_CLIENT_DESCRIPTION "keeps a dynamic DNS host name in step with this machine's address
A small program for the notification area. It checks the machine's public
address every 5, 15, 30 or 90 minutes, through the service's address echo or
a script of the user's, and when the address changed it runs curl to post the
update over HTTPS with digest login. Its engine runs as a system service from
boot, so the record moves while nobody is logged in; the tray program shows it.")
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "curl")
set(CPACK_DEBIAN_CLIENT_PACKAGE_CONTROL_EXTRA ${dir}/debian/postinst ${dir}/debian/prerm
    ${dir}/debian/postrm)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME ${server})
set(CPACK_COMPONENT_SERVER_DESCRIPTION "dynamic DNS update service with digest login and RFC 2136 updates
The other half of varkel-ddns-client: it answers a caller's address, takes
updates with HTTP digest login and in the router protocol (/nic/update) of
common dynamic DNS clients, and changes A and AAAA records on an authoritative
DNS server by dynamic update signed with TSIG.")
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "bind9")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA ${dir}/server/debian/postinst
    ${dir}/server/debian/postrm ${dir}/server/debian/conffiles)
include(CPack)
