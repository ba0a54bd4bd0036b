# Files that let quillond run as a system service: its systemd unit and its
# policy on the system bus.
install(FILES ${PROJECT_SOURCE_DIR}/data/quillond.service DESTINATION lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/data/org.cobaltforge.quillon1.conf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/system.d)

# The manual pages.
if(TARGET quillond)
  install(FILES ${PROJECT_SOURCE_DIR}/man/quillond.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
endif()
if(TARGET quillon)
  install(FILES ${PROJECT_SOURCE_DIR}/man/quillon.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
endif()
