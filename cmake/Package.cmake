# The Debian package, made by `cpack -G DEB` (`make deb`) from the install
# rules: whatever a target installs lands in the package without a second list.

# Debian's documents of a package: its copyright and its compressed changelog.
set(MOVLARK_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/movlark)
movlark_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_target(movlark_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${MOVLARK_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME movlark)
set(CPACK_PACKAGE_VERSION ${MOVLARK_VERSION_STRING})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Movlark Converter maintainers <maintainers@users.noreply.c-seed-35a03ec7.example>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter of videos into Rockbox video files for Archos players")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Movlark Converter turns ordinary video files into Rockbox video files (.rvf)
for the Archos players that run Rockbox: pictures become the 112 x 64
dithered black-and-white frames of the player's screen, sound is MP3.

The package holds the window (movlark), the command-line converter
(movlark-convert) and rvfinfo, which checks a file against the rules of
the player on the device.")
# Binaries stripped, as Debian ships them; the libraries they link come from
# dpkg-shlibdeps.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# GStreamer's plugins are loaded at run time, so no linker sees them: base
# opens, converts and resamples, Ogg; good has the LAME encoder, the MP3
# parser and the AVI, MP4/MOV/3GP, Matroska/WebM and FLV readers; bad the
# MPEG program and transport stream readers (MPEG, VOB, MPEG-TS) and their
# picture parsers; ugly the WMV/ASF reader and the AC-3 sound of VOBs; libav
# the picture and sound codecs beyond our own decoders (WMV 9/VC-1 among them).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-plugins-ugly, gstreamer1.0-libav")

include(CPack)
