# What an installed system gets besides the programs and the thesauri (the man page and the
# WordNet licence), and the Debian package that CPack makes of the whole install:
# `cpack -G DEB` in a build tree configured with CMAKE_INSTALL_PREFIX=/usr (scripts/package).

# The man page, compressed as Debian installs man pages.
configure_file(${PROJECT_SOURCE_DIR}/cli/sorvanel-cli.1.in ${PROJECT_BINARY_DIR}/man/sorvanel-cli.1
               @ONLY)
find_program(SORVANEL_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/man/sorvanel-cli.1.gz
  COMMAND ${SORVANEL_GZIP} -9 -n -f -k ${PROJECT_BINARY_DIR}/man/sorvanel-cli.1
  DEPENDS ${PROJECT_BINARY_DIR}/man/sorvanel-cli.1
  COMMENT "Compressing the man page of sorvanel-cli"
  VERBATIM)
add_custom_target(man_pages ALL DEPENDS ${PROJECT_BINARY_DIR}/man/sorvanel-cli.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/man/sorvanel-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The default thesauri are made from WordNet, whose licence asks to be passed on with them.
install(FILES ${PROJECT_SOURCE_DIR}/tools/thesaurus-builder/WORDNET-LICENSE
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sorvanel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorvanel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Sorvanel developers <feedback@sorvanel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rewrites an English article by synonym substitution")
set(CPACK_PACKAGE_DESCRIPTION [=[
Sorvanel produces a reworded copy of an English article: it finds the words
that one of four thesauri knows, replaces a chosen share of them by synonyms
drawn at random, and shows every replacement in blue. The package holds the
desktop program, sorvanel-cli for terminals and scripts, and the four default
thesauri made from WordNet 3.0.]=])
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
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pocketsphinx-en-us, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
include(CPack)
