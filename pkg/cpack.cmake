# Read by cpack before it makes the packages (CPACK_PROJECT_CONFIG_FILE).

# Each package's description begins with its own summary line, which the
# project's summary would otherwise precede.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)

# libbrenvix1's dependencies, as dpkg-shlibdeps reads them from the library
# (packages.cmake says why CPack does not do it for this package).
if(CPACK_GENERATOR STREQUAL "DEB")
  get_filename_component(dir "${CPACK_BRENVIX_LIBRARY}" DIRECTORY)
  set(work "${dir}/pkg/shlibdeps")
  file(MAKE_DIRECTORY "${work}/debian")
  file(WRITE "${work}/debian/control" "")
  execute_process(COMMAND dpkg-shlibdeps -O "${CPACK_BRENVIX_LIBRARY}"
    WORKING_DIRECTORY "${work}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^shlibs:Depends=")
    message(FATAL_ERROR "dpkg-shlibdeps ${CPACK_BRENVIX_LIBRARY}: ${err}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=" "" CPACK_DEBIAN_LIB_PACKAGE_DEPENDS "${out}")
endif()
