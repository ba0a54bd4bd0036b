# Files that let quillond run as a system service: its systemd unit, its bus
# activation file, its policy on the system bus, and the manual pages.

# systemd reads units below /usr/lib and /usr/local/lib alike, so the unit
# directory that systemd.pc names is taken relative to the prefix it was
# built for and placed under ours. Debian 12's systemd.pc names
# /lib/systemd/system through an empty root prefix; later ones name
# /usr/lib/systemd/system under /usr.
set(_quillon_unit_dir lib/systemd/system)
pkg_get_variable(_systemd_unit_dir systemd systemdsystemunitdir)
if(_systemd_unit_dir)
  set(_quillon_unit_dir "${_systemd_unit_dir}")
  pkg_get_variable(_systemd_prefix systemd prefix)
  pkg_get_variable(_systemd_root_prefix systemd root_prefix)
  foreach(_base IN ITEMS "${_systemd_prefix}" "${_systemd_root_prefix}")
    string(LENGTH "${_base}/" _length)
    string(SUBSTRING "${_systemd_unit_dir}" 0 ${_length} _head)
    if(_head STREQUAL "${_base}/")
      string(SUBSTRING "${_systemd_unit_dir}" ${_length} -1 _quillon_unit_dir)
      break()
    endif()
  endforeach()
else()
  message(STATUS "systemd.pc not found; the unit goes to <prefix>/${_quillon_unit_dir}")
endif()
set(QUILLON_SYSTEMD_UNIT_DIR "${_quillon_unit_dir}" CACHE STRING
    "Directory for quillond.service; a relative path is taken under the install prefix")

# The system bus reads policies only from its own data directory and from
# /etc, never from below another prefix, so this one is not rebased.
pkg_get_variable(_dbus_datadir dbus-1 datadir)
if(NOT _dbus_datadir)
  set(_dbus_datadir /usr/share)
  message(STATUS "dbus-1.pc not found; the bus policy goes to ${_dbus_datadir}/dbus-1/system.d")
endif()
set(QUILLON_DBUS_POLICY_DIR "${_dbus_datadir}/dbus-1/system.d" CACHE STRING
    "Directory for the system bus policy; a relative path is taken under the install prefix")

# The unit and the activation file name the daemon where this install puts
# it. `cmake --install --prefix` may differ from the configured prefix, so
# they are generated at install time, from the prefix in force then.
install(CODE "
  set(_quillon_sbindir [==[${CMAKE_INSTALL_SBINDIR}]==])
  set(_quillon_datadir [==[${CMAKE_INSTALL_DATADIR}]==])
  set(_quillon_unit_dir [==[${QUILLON_SYSTEMD_UNIT_DIR}]==])
  set(_quillon_data [==[${PROJECT_SOURCE_DIR}/data]==])
  include([==[${PROJECT_SOURCE_DIR}/cmake/install_service_files.cmake]==])
")
install(FILES ${PROJECT_SOURCE_DIR}/data/org.cobaltforge.quillon1.conf DESTINATION ${QUILLON_DBUS_POLICY_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/quillond.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES ${PROJECT_SOURCE_DIR}/man/quillon.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
