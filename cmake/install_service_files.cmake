# Install step: writes quillond.service and the bus activation file naming the
# daemon under the prefix of this very install. Set by the caller:
# _quillon_sbindir, _quillon_datadir and _quillon_unit_dir (each absolute or
# relative to the prefix) and _quillon_data (the templates' directory).

function(_quillon_full_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(path "${dir}")
  else()
    set(path "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  cmake_path(NORMAL_PATH path)
  string(REGEX REPLACE "(.)/$" "\\1" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

function(_quillon_install_generated template destination)
  get_filename_component(name "${template}" NAME_WLE)
  set(file "${destination}/${name}")
  message(STATUS "Installing: $ENV{DESTDIR}${file}")
  configure_file("${_quillon_data}/${template}" "$ENV{DESTDIR}${file}" @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${file}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

_quillon_full_path(_quillon_sbin "${_quillon_sbindir}")
set(QUILLOND_PATH "${_quillon_sbin}/quillond")
_quillon_full_path(_quillon_units "${_quillon_unit_dir}")
_quillon_full_path(_quillon_services "${_quillon_datadir}/dbus-1/system-services")
_quillon_install_generated(quillond.service.in "${_quillon_units}")
_quillon_install_generated(org.cobaltforge.quillon1.service.in "${_quillon_services}")
