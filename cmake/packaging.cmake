# Files that let quillond run as a system service: its systemd unit and its
# policy on the system bus.
install(FILES ${PROJECT_SOURCE_DIR}/data/quillond.service DESTINATION lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/data/org.cobaltforge.quillon1.conf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/system.d)
