# What `cmake --install` puts where, and the Debian package made from it (`cpack -G DEB`
# in the build folder).
#
#   <prefix>/lib/lumaro/lumaro_bci            the program, beside the library it opens
#   <prefix>/lib/lumaro/libKestrelClient.so   and its data folder (the application module,
#   <prefix>/lib/lumaro/data/...               the assets)
#   <prefix>/bin/lumaro_bci                   a link to the program, on PATH
#   <prefix>/share/applications/lumaro_bci.desktop
#   <prefix>/share/icons/hicolor/<n>x<n>/apps/lumaro_bci.png, scalable/apps/lumaro_bci.svg
#   <prefix>/share/man/man1/lumaro_bci.1.gz   the manual page, made from the --help text
#   <prefix>/share/doc/lumaro-bci/            the copyright file, the changelog and the
#                                             licence texts of what the package carries
#
# The program finds its data folder and the library from its own resolved place, so the
# link on PATH starts it as the program itself. The theme's font is not carried: the
# package depends on Debian's fonts-inter, and the module finds it in the system's font
# folder (the build folder's data/fonts holds a copy for runs from the tree).
include(GNUInstallDirs)

set(LUMARO_PROGRAM_DIR "lib/lumaro")
install(TARGETS lumaro_bci RUNTIME DESTINATION "${LUMARO_PROGRAM_DIR}")
install(TARGETS KestrelClient LIBRARY DESTINATION "${LUMARO_PROGRAM_DIR}")
# The module as a target, so that the package carries it stripped; the folder copy brings
# the assets.
install(TARGETS app LIBRARY DESTINATION "${LUMARO_PROGRAM_DIR}/data")
install(DIRECTORY "${LUMARO_HOST_DATA_DIR}/" DESTINATION "${LUMARO_PROGRAM_DIR}/data"
  PATTERN "libapp.so" EXCLUDE
  PATTERN "fonts" EXCLUDE)
# Relative, so the link holds wherever the tree is unpacked (a staging folder, a package).
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/lumaro_bci\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(REMOVE \"\${link}\")
  file(CREATE_LINK \"../${LUMARO_PROGRAM_DIR}/lumaro_bci\" \"\${link}\" SYMBOLIC)
  message(STATUS \"Installing: \${link} -> ../${LUMARO_PROGRAM_DIR}/lumaro_bci\")
")

install(FILES "${CMAKE_SOURCE_DIR}/host/lumaro_bci.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${CMAKE_SOURCE_DIR}/assets/icon/lumaro_bci.svg"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES "${CMAKE_SOURCE_DIR}/assets/icon/lumaro_bci_${size}.png"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps" RENAME lumaro_bci.png)
endforeach()

# The manual page, made from the program's --help and --version when the program changes.
set(LUMARO_MAN_PAGE "${CMAKE_BINARY_DIR}/man/lumaro_bci.1.gz")
add_custom_command(OUTPUT "${LUMARO_MAN_PAGE}"
  COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=$<TARGET_FILE:lumaro_bci>" "-DOUTPUT=${LUMARO_MAN_PAGE}"
    -P "${CMAKE_SOURCE_DIR}/cmake/LumaroManPage.cmake"
  DEPENDS lumaro_bci "${CMAKE_SOURCE_DIR}/cmake/LumaroManPage.cmake"
  COMMENT "The manual page of lumaro_bci"
  VERBATIM)
add_custom_target(lumaro_man_page ALL DEPENDS "${LUMARO_MAN_PAGE}")
install(FILES "${LUMARO_MAN_PAGE}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# The Debian packages the installed program needs at run time: the shared libraries its
# files link (tests/host/installed_program_test.sh checks that these cover them), the Qt
# plugins it loads (the X11 platform, SVG pictures, the TLS back end, the
# FFmpeg media back end and the codecs it opens), Qt's own translated texts and the
# system's certificate authorities.
set(LUMARO_DEBIAN_RUNTIME_PACKAGES
  libc6 libstdc++6 libgcc-s1
  libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6dbus6 libqt6multimedia6 libqt6svg6
  libqt6keychain1 qt6-translations-l10n libavcodec59
  libicu72 libspdlog1.10 libfmt9 libzmq5 libsqlite3-0 libcurl4 libssl3
  libhdf5-103-1 libhdf5-cpp-103-1 libfftw3-double3 libfftw3-single3 libmuparser2v5 libsdbus-c++1
  ca-certificates fonts-inter)

# Licence texts: the library compiles in the sources of these libraries (static or
# header-only); their Debian copyright files say under what terms.
set(LUMARO_BUNDLED_PACKAGES libsqlitecpp-dev nlohmann-json3-dev cppzmq-dev libflatbuffers-dev
  libasio-dev libcpp-httplib-dev libmsgsl-dev)
# The package's own documentation folder, named after the package.
set(LUMARO_PACKAGE_NAME "lumaro-bci")
set(LUMARO_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/${LUMARO_PACKAGE_NAME}")
set(bundled_text "Lumaro BCI carries parts of the following works; each file in licenses/ is\n"
  "the Debian copyright file of the package that provided it.\n\n")
foreach(package IN LISTS LUMARO_BUNDLED_PACKAGES)
  set(copyright "/usr/share/doc/${package}/copyright")
  if(EXISTS "${copyright}")
    install(FILES "${copyright}" DESTINATION "${LUMARO_DOC_DIR}/licenses" RENAME "${package}")
    string(APPEND bundled_text "  licenses/${package}\n")
  else()
    message(WARNING "${copyright} is missing: the install leaves out its licence text")
  endif()
endforeach()
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/lumaro_bundled.txt" CONTENT "${bundled_text}")
install(FILES "${CMAKE_BINARY_DIR}/lumaro_bundled.txt" DESTINATION "${LUMARO_DOC_DIR}" RENAME BUNDLED)
install(FILES "${CMAKE_SOURCE_DIR}/README.md" DESTINATION "${LUMARO_DOC_DIR}")

# Who answers for the package, in its control file, changelog and copyright file.
set(LUMARO_PACKAGE_MAINTAINER "Lumaro developers <developers@lumaro.example>" CACHE STRING
  "The Debian package's maintainer, as \"Name <address>\"")
# The copyright file in Debian's machine-readable format and the changelog of a native
# package (gzipped without a time stamp, so an unchanged text gives the same file).
configure_file("${CMAKE_SOURCE_DIR}/cmake/debian/copyright.in" "${CMAKE_BINARY_DIR}/debian/copyright" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/debian/copyright" DESTINATION "${LUMARO_DOC_DIR}")
configure_file("${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in" "${CMAKE_BINARY_DIR}/debian/changelog" @ONLY)
set(LUMARO_CHANGELOG "${CMAKE_BINARY_DIR}/debian/changelog.gz")
add_custom_command(OUTPUT "${LUMARO_CHANGELOG}"
  COMMAND gzip -9nc "${CMAKE_BINARY_DIR}/debian/changelog" > "${LUMARO_CHANGELOG}"
  DEPENDS "${CMAKE_BINARY_DIR}/debian/changelog"
  COMMENT "The package's changelog")
add_custom_target(lumaro_changelog ALL DEPENDS "${LUMARO_CHANGELOG}")
install(FILES "${LUMARO_CHANGELOG}" DESTINATION "${LUMARO_DOC_DIR}")

# The Debian package.
set(CPACK_PACKAGE_NAME "${LUMARO_PACKAGE_NAME}")
set(CPACK_PACKAGE_VENDOR "Lumaro")
set(CPACK_PACKAGE_VERSION "${LUMARO_PROGRAM_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Neurofeedback and focus tracking with an EEG headband or headphones")
set(CPACK_PACKAGE_DESCRIPTION "Lumaro BCI shows the brain's activity measured by an EEG headband or EEG
headphones and trains it: relaxation and concentration trainings with sound
feedback, a calibration of the user's own rhythms, live tracking of focus and
fatigue, and statistics of past sessions. The headset is reached over Bluetooth
LE or a serial port; the program signs in to its backend for the account, the
trainings and the uploads of the recordings.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "lumaro")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LUMARO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "science")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The line tables stay in the build folder; the package carries stripped files.
set(CPACK_STRIP_FILES ON)
list(JOIN LUMARO_DEBIAN_RUNTIME_PACKAGES ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_GENERATOR "DEB")
include(CPack)
