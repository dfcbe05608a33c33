# CPack settings for zemlo_<version>_amd64.deb. The shared libraries' packages are found by
# dpkg-shlibdeps; the rest is what the program needs at run time without linking it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zemlo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Zemlo developers")
set(CPACK_PACKAGE_CONTACT "The Zemlo developers <zemlo@zemlo.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch video and audio converter with a Chinese interface")
# CPack puts the summary first and indents each line of the body.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Zemlo converts many video and audio files in one run, each with a preset
chosen from a catalogue of output formats for phones, players, discs and
the web. zemlo is the window; zemlo-cli lists the presets, describes files
and converts them from a terminal or a script.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.zemlo.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Chinese texts need a CJK font on a bare machine, and Qt's own dialogs their translations.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# What Debian asks of every package's documentation folder: the licence in its machine-readable
# form and the changelog, compressed without a time stamp so that builds stay reproducible.
set(zemlo_changelog_gz ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${zemlo_changelog_gz}
  COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${PROJECT_SOURCE_DIR}/packaging/changelog ${zemlo_changelog_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(zemlo_package_docs ALL DEPENDS ${zemlo_changelog_gz})
install(FILES packaging/copyright ${zemlo_changelog_gz} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zemlo)
