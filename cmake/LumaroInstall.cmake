# What `cmake --install` puts where, and the Debian package made from it (`cpack -G DEB`
# in the build folder).
#
#   <prefix>/lib/lumaro/lumaro_bci            the program, beside the library it opens
#   <prefix>/lib/lumaro/libKestrelClient.so   and its data folder (the application module,
#   <prefix>/lib/lumaro/data/...               the assets, the theme's font)
#   <prefix>/bin/lumaro_bci                   a link to the program, on PATH
#   <prefix>/share/applications/lumaro_bci.desktop
#   <prefix>/share/icons/hicolor/<n>x<n>/apps/lumaro_bci.png, scalable/apps/lumaro_bci.svg
#   <prefix>/share/doc/lumaro/                the licence texts of what the package carries
#
# The program finds its data folder and the library from its own resolved place, so the
# link on PATH starts it as the program itself.
include(GNUInstallDirs)

set(LUMARO_PROGRAM_DIR "lib/lumaro")
install(TARGETS lumaro_bci RUNTIME DESTINATION "${LUMARO_PROGRAM_DIR}")
install(TARGETS KestrelClient LIBRARY DESTINATION "${LUMARO_PROGRAM_DIR}")
install(DIRECTORY "${LUMARO_HOST_DATA_DIR}/" DESTINATION "${LUMARO_PROGRAM_DIR}/data")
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
  ca-certificates)

# Licence texts: the theme's font travels in the data folder, and the library compiles in
# the sources of these libraries (static or header-only); their Debian copyright files
# say under what terms.
set(LUMARO_BUNDLED_PACKAGES fonts-inter libsqlitecpp-dev nlohmann-json3-dev cppzmq-dev libflatbuffers-dev
  libasio-dev libcpp-httplib-dev libmsgsl-dev)
set(LUMARO_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/lumaro")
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

# The Debian package.
set(CPACK_PACKAGE_NAME "lumaro-bci")
set(CPACK_PACKAGE_VENDOR "Lumaro")
set(CPACK_PACKAGE_VERSION "${LUMARO_PROGRAM_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Neurofeedback and focus tracking with an EEG headband or headphones")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "lumaro")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Lumaro developers <lumaro@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION "science")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The line tables stay in the build folder; the package carries stripped files.
set(CPACK_STRIP_FILES ON)
list(JOIN LUMARO_DEBIAN_RUNTIME_PACKAGES ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_GENERATOR "DEB")
include(CPack)
