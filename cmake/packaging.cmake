# What an installed system gets besides the programs and the thesauri (the man pages, the
# copyright file and the WordNet licence), and the Debian package that CPack makes of the
# whole install: `cpack -G DEB` in a build tree configured with CMAKE_INSTALL_PREFIX=/usr
# (scripts/package).

# The man pages of both programs, compressed as Debian installs man pages.
find_program(SORVANEL_GZIP gzip REQUIRED)
set(SORVANEL_MAN_PAGES)
foreach(page sorvanel-cli:${PROJECT_SOURCE_DIR}/cli/sorvanel-cli.1.in
             sorvanel:${PROJECT_SOURCE_DIR}/cmake/sorvanel.1.in)
  string(REPLACE ":" ";" parts ${page})
  list(GET parts 0 name)
  list(GET parts 1 source)
  configure_file(${source} ${PROJECT_BINARY_DIR}/man/${name}.1 @ONLY)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/man/${name}.1.gz
    COMMAND ${SORVANEL_GZIP} -9 -n -f -k ${PROJECT_BINARY_DIR}/man/${name}.1
    DEPENDS ${PROJECT_BINARY_DIR}/man/${name}.1
    COMMENT "Compressing the man page of ${name}"
    VERBATIM)
  list(APPEND SORVANEL_MAN_PAGES ${PROJECT_BINARY_DIR}/man/${name}.1.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${SORVANEL_MAN_PAGES})
install(FILES ${SORVANEL_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The default thesauri are made from WordNet, whose licence asks to be passed on with them.
# The copyright file and the changelog that Debian asks every package to carry, the first
# in its machine-readable form, the second compressed.
configure_file(${PROJECT_SOURCE_DIR}/cmake/changelog.in ${PROJECT_BINARY_DIR}/doc/changelog @ONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.gz
  COMMAND ${SORVANEL_GZIP} -9 -n -f -k ${PROJECT_BINARY_DIR}/doc/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog
  COMMENT "Compressing the package's changelog"
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/tools/thesaurus-builder/WORDNET-LICENSE
              ${PROJECT_SOURCE_DIR}/cmake/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sorvanel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorvanel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Sorvanel developers <feedback@sorvanel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rewrites an English article by synonym substitution")
set(CPACK_PACKAGE_DESCRIPTION [=[
Sorvanel produces a reworded copy of an English article: it finds the words
that one of four thesauri knows and replaces a chosen share of them by
synonyms, showing every replacement in blue. With the context fit on (the
default), the alternatives are chosen by how well they fit the sentence, as
the English language model of pocketsphinx-en-us judges it, and a word that
no alternative fits stays; with the fit off, they are drawn at random. The
package holds the desktop program, sorvanel-cli for terminals and scripts,
and the four default thesauri made from WordNet 3.0.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# sorvanel_VERSION_ARCH.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps; data the programs read at run time is named here:
# the English 3-gram language model of the context fit and Qt's own translations. The
# Chinese captions need a font with CJK glyphs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl4 and libdnnl2: the model downloads and the model's products open them at run time,
# so dpkg-shlibdeps does not see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "pocketsphinx-en-us, qt6-translations-l10n, libcurl4, libdnnl2 | libdnnl3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
include(CPack)
