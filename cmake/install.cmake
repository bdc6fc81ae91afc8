# Install rules and packages. Only the program, its manual page, the shell
# completion scripts, the offline module proxy script and the licence are
# installed: tests, benchmarks and fuzzers stay in the build.
include(GNUInstallDirs)

install(TARGETS tarvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES doc/tarvane.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(NOT WIN32)
  # Where bash-completion, zsh and fish look for the completions of packages.
  install(FILES ${PROJECT_BINARY_DIR}/completion/tarvane DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES ${PROJECT_BINARY_DIR}/completion/_tarvane DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
  install(FILES ${PROJECT_BINARY_DIR}/completion/tarvane.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
  # The offline module proxy of the README's "Offline builds", from Debian's
  # Go sources (the packages it names are suggested below).
  install(PROGRAMS scripts/go-offline.sh DESTINATION ${CMAKE_INSTALL_DATADIR}/tarvane)
endif()
if(WIN32)
  # A ZIP is opened by hand: the licence sits at its top.
  install(FILES LICENSE DESTINATION .)
else()
  # The name under which Debian keeps a package's licence.
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
endif()

set(CPACK_PACKAGE_NAME tarvane)
set(CPACK_PACKAGE_VENDOR "The tarvane authors")
set(CPACK_PACKAGE_CONTACT "The tarvane authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn a container image into launcher executables")
set(CPACK_PACKAGE_DESCRIPTION "\
tarvane builds one launcher executable per target platform (Linux, macOS,
Windows) for a container image. A launcher checks for the image in the local
Docker engine, loads the copy it carries inside itself or pulls it, and runs
the container with the launcher's own arguments and standard streams.

tarvane renders a small Go project, runs GNU make on it, which runs the Go
toolchain (and docker save and gzip when the image is embedded), and removes
the project again. The launchers need only the Docker command-line tool and a
Docker engine on the machine that runs them.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-amd64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The tarvane authors")
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # What a run starts: GNU make, then the Go toolchain (the recipe's go build -buildvcs=false needs 1.18)
  # and gzip from the recipe. The C library comes from dpkg-shlibdeps; libcrypto, which the check of a
  # darwin/arm64 launcher loads on first use (platform/digest), is named here: dpkg-shlibdeps cannot see it
  # (Debian 12's libssl3, later releases' libssl3t64).
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "make, golang-go (>= 2:1.18~), gzip, libssl3 | libssl3t64")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The Docker command-line tool: needed for --embed (docker save) and by the
  # launchers, though not to build a pulling launcher. Debian 12 ships it in
  # docker.io, later releases in docker-cli; Docker's own archive in
  # docker-ce-cli. bash reads the bash completion only through
  # bash-completion's loader (zsh and fish need nothing).
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "docker.io | docker-cli | docker-ce-cli, bash-completion")
  # What /usr/share/tarvane/go-offline.sh serves the launcher's module from,
  # for builds without the Go module proxy; installing them needs root.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "golang-github-mattn-go-isatty-dev, golang-golang-x-sys-dev, zip")
  # Debian keeps manual pages compressed; a plain install keeps tarvane.1.
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress-manual.cmake)
endif()

include(CPack)
