# Run by CPack after the packages are built (CPACK_POST_BUILD_SCRIPTS):
# takes the maintainer scripts that CPack must be given for the shared
# library's package out of it again. CPack writes postinst and postrm calling
# ldconfig for a library under /usr/lib unless the package brings its own;
# dpkg's ldconfig trigger (cmake/debian/triggers) does that work, so the
# package brings empty ones, removed here. Without a postrm, dpkg forgets the
# package entirely on removal (no "rc" entry in dpkg -l).
find_program(QDAL_DPKG_DEB dpkg-deb REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${deb}" NAME)
  if(NOT name MATCHES "^libquellor-dal[0-9]+_")
    continue()
  endif()
  set(dir "${deb}.unpacked")
  file(REMOVE_RECURSE "${dir}")
  execute_process(COMMAND ${QDAL_DPKG_DEB} -R "${deb}" "${dir}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -R ${deb} failed")
  endif()
  file(REMOVE "${dir}/DEBIAN/postinst" "${dir}/DEBIAN/postrm")
  execute_process(COMMAND ${QDAL_DPKG_DEB} --root-owner-group -Zxz -b "${dir}" "${deb}"
    OUTPUT_QUIET RESULT_VARIABLE rc)
  file(REMOVE_RECURSE "${dir}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -b ${deb} failed")
  endif()
endforeach()
