# The library's installation and the Debian packages, read by the top-level
# CMakeLists.txt. Four packages, each an install component:
#
#   corbal           program  the program and its manual
#   libbrenvix1      lib      the shared library, libbrenvix.so.1
#   libbrenvix-dev   dev      the headers, the .so link, the static archive,
#                             brenvix.pc and the CMake package (brenvix::)
#   python3-brenvix  python   the Python module, from python/'s rule; made
#                             only where that rule exists
#
# Each carries the copyright and the changelog in /usr/share/doc/<package>.

function(brenvix_docs component package)
  install(FILES ${GZ}/changelog.gz pkg/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component} ${ARGN})
endfunction()

brenvix_docs(program corbal)

# The library: the soname's files in lib, the link and the archive in dev.
install(TARGETS libbrenvix_shared EXPORT brenvix
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev)
install(TARGETS libbrenvix EXPORT brenvix ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(FILES include/brenvix/brenvix.h include/brenvix/base.h include/brenvix/cleaner.h
  include/brenvix/terminal.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/brenvix COMPONENT dev)
brenvix_docs(lib libbrenvix1)
brenvix_docs(dev libbrenvix-dev)

# find_package(brenvix): the exported targets, relocatable, and a version
# that any 1.x satisfies, as the soname says.
include(CMakePackageConfigHelpers)
set(BRENVIX_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/brenvix)
install(EXPORT brenvix NAMESPACE brenvix:: FILE brenvixTargets.cmake
  DESTINATION ${BRENVIX_CMAKEDIR} COMPONENT dev)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/brenvixConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES pkg/brenvixConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/brenvixConfigVersion.cmake
  DESTINATION ${BRENVIX_CMAKEDIR} COMPONENT dev)

# brenvix.pc names the prefix installed to, which is known only then
# (`cmake --install --prefix`, or /usr for the packages): it is written by
# the install step.
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(libdir \"${CMAKE_INSTALL_LIBDIR}\")
  set(includedir \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(version \"${PROJECT_VERSION}\")
  configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/pkg/brenvix.pc.in\"
    \"${CMAKE_CURRENT_BINARY_DIR}/pc/brenvix.pc\" @ONLY)
  file(INSTALL \"${CMAKE_CURRENT_BINARY_DIR}/pc/brenvix.pc\"
    DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")
" COMPONENT dev)

# A stripped install (the packages, `cmake --install --strip`) strips the
# archive as Debian does: its debugging sections and comments go, its
# symbols stay.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment
      --remove-section=.note --enable-deterministic-archives
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/libbrenvix.a\"
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR \"strip libbrenvix.a: \${rc}\")
    endif()
  endif()
" COMPONENT dev)

# libbrenvix1's control files. CPack's own reading of a library package
# would add maintainer scripts that call ldconfig, where Debian wants the
# trigger; so its shlibs, symbols and trigger are these, and its
# dependencies are found by pkg/cpack.cmake.
set(BRENVIX_LIBCONTROL ${CMAKE_CURRENT_BINARY_DIR}/pkg/lib)
file(WRITE ${BRENVIX_LIBCONTROL}/shlibs "libbrenvix 1 libbrenvix1 (>= ${PROJECT_VERSION})\n")
file(WRITE ${BRENVIX_LIBCONTROL}/triggers "activate-noawait ldconfig\n")
configure_file(pkg/libbrenvix1.symbols ${BRENVIX_LIBCONTROL}/symbols COPYONLY)

# `cmake --build BUILD --target package` makes the packages. They are
# settled when the whole project has been read, so that python/'s install
# rule counts wherever it stands.
macro(brenvix_packages)
  get_cmake_property(BRENVIX_COMPONENTS COMPONENTS)
  foreach(c IN LISTS BRENVIX_COMPONENTS)
    if(NOT c MATCHES "^(program|lib|dev|python|pythondoc)$")
      message(FATAL_ERROR "install component '${c}' is in no package: "
        "give its rule COMPONENT program, lib, dev or python")
    endif()
  endforeach()
  set(CPACK_COMPONENTS_ALL program lib dev)
  if(python IN_LIST BRENVIX_COMPONENTS)
    # The module's component is the module alone (what `cmake --install
    # --component python` puts in dist-packages); its package's documents
    # are a component of their own, and the two one package. Like the
    # module, they are left out of an install of everything.
    brenvix_docs(pythondoc python3-brenvix EXCLUDE_FROM_ALL)
    list(APPEND CPACK_COMPONENTS_ALL python pythondoc)
    set(CPACK_COMPONENT_PYTHON_GROUP python)
    set(CPACK_COMPONENT_PYTHONDOC_GROUP python)
    set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_PACKAGE_NAME ${BRENVIX_PACKAGE})
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_CONTACT "brenvix developers <dev@brenvix.invalid>")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/pkg/cpack.cmake)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_BRENVIX_LIBRARY ${CMAKE_CURRENT_BINARY_DIR}/libbrenvix.so.${PROJECT_VERSION})
  # A package that needs another of these needs its very version.
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

  set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME corbal)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "openssh-client | telnet")
  set(CPACK_DEBIAN_PROGRAM_DESCRIPTION [[
runs telnet or ssh on a pseudo-terminal and cleans its output
brenvix runs a terminal client, a telnet or ssh command line given as its
arguments, on a fresh pseudo-terminal and stands between that client and
its caller. What the caller writes on standard input goes to the client;
what the client writes comes back on standard output cleaned of a fixed
set of VT100 screen-control sequences (screen and line erasing, cursor
positioning, scrolling regions, cursor visibility, reverse video, the
bell) and written line by line.

Scripts that drive network devices (expect, Perl, Python) thus read plain
text even when a device draws a full screen. It is meant to run many at a
time: it never loses output, never spins and costs next to nothing while
it waits.]])

  set(BRENVIX_LIBRARY_TEXT [[
The cleaner removes a fixed set of VT100 screen-control sequences from a
byte stream fed in pieces cut anywhere, and always holds exactly the
cleaning of the whole stream: a sequence split between two reads is still
removed whole. The terminal reads a stream as a terminal would and gives
the lines a person sees, and the answers to the device's queries. Any
number of either may live at once, one per channel.]])
  set(CPACK_DEBIAN_LIB_PACKAGE_NAME libbrenvix1)
  set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_LIB_PACKAGE_SOURCE ${BRENVIX_PACKAGE})
  set(CPACK_DEBIAN_LIB_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA
    ${BRENVIX_LIBCONTROL}/shlibs ${BRENVIX_LIBCONTROL}/symbols ${BRENVIX_LIBCONTROL}/triggers)
  set(CPACK_DEBIAN_LIB_DESCRIPTION "cleaning of VT100 screen-control output, library
${BRENVIX_LIBRARY_TEXT}

This package holds the shared library of brenvix's cleaning.")

  set(CPACK_DEBIAN_DEV_PACKAGE_NAME libbrenvix-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEV_PACKAGE_SOURCE ${BRENVIX_PACKAGE})
  set(CPACK_COMPONENT_DEV_DEPENDS lib)
  set(CPACK_DEBIAN_DEV_DESCRIPTION "cleaning of VT100 screen-control output, development files
${BRENVIX_LIBRARY_TEXT}

This package holds the C header <brenvix/brenvix.h>, the static archive,
the pkg-config file brenvix.pc and the CMake package for
find_package(brenvix).")

  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-brenvix)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SOURCE ${BRENVIX_PACKAGE})
  # The module is built to CPython's stable ABI of 3.11 (python/), and
  # carries the library in it.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= 3.11~)")
  configure_file(pkg/python3-brenvix.postinst ${CMAKE_CURRENT_BINARY_DIR}/pkg/python/postinst COPYONLY)
  configure_file(pkg/python3-brenvix.prerm ${CMAKE_CURRENT_BINARY_DIR}/pkg/python/prerm COPYONLY)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_BINARY_DIR}/pkg/python/postinst ${CMAKE_CURRENT_BINARY_DIR}/pkg/python/prerm)
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION "cleaning of VT100 screen-control output, Python module
${BRENVIX_LIBRARY_TEXT}

This package holds the Python 3 module brenvix: brenvix.Cleaner,
brenvix.clean and brenvix.Terminal.")

  include(CPack)
endmacro()
if(CMAKE_VERSION VERSION_LESS 3.19)
  brenvix_packages()
else()
  cmake_language(DEFER CALL brenvix_packages)
endif()
