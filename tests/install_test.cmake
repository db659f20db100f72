# The installed tree, as the Debian package lays it out under /usr: installs the build into a
# scratch prefix, checks that every file the package needs is there, that bin/ holds the two
# programs only and what the menu entry says, then runs the installed sorvanel-cli, which
# has no thesaurus beside it and must find them in ../share/sorvanel. Run by ctest:
#   cmake -DBUILD_DIR=<build> -DPREFIX=<scratch> -DINPUT=<article> -P install_test.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

set(expected
  bin/sorvanel bin/sorvanel-cli
  share/sorvanel/tbs_good.txt share/sorvanel/tbs_better.txt share/sorvanel/tbs_best.txt
  share/sorvanel/SynDB.php share/sorvanel/tbs_pairs.txt
  share/sorvanel/tbs_forms.txt
  share/applications/sorvanel.desktop
  share/man/man1/sorvanel-cli.1.gz share/man/man1/sorvanel.1.gz
  share/doc/sorvanel/WORDNET-LICENSE share/doc/sorvanel/copyright
  share/doc/sorvanel/changelog.gz)
foreach(size 16 24 32 48 128)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/sorvanel.png)
endforeach()
foreach(file ${expected})
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(GLOB in_bin RELATIVE "${PREFIX}/bin" "${PREFIX}/bin/*")
list(SORT in_bin)
if(NOT in_bin STREQUAL "sorvanel;sorvanel-cli")
  message(FATAL_ERROR "bin/ holds ${in_bin}, not just the two programs")
endif()

# The menu entry hands the files it is given to the program, and names one main category
# (menus show an entry with two of them twice).
file(STRINGS "${PREFIX}/share/applications/sorvanel.desktop" exec REGEX "^Exec=")
if(NOT exec STREQUAL "Exec=sorvanel %F")
  message(FATAL_ERROR "the menu entry's ${exec} takes no files")
endif()
file(STRINGS "${PREFIX}/share/applications/sorvanel.desktop" categories REGEX "^Categories=")
string(REGEX MATCHALL "[A-Za-z0-9-]+" categories "${categories}")
set(main_categories 0)
foreach(main AudioVideo Audio Video Development Education Game Graphics Network Office
             Science Settings System Utility)
  list(FIND categories ${main} at)
  if(at GREATER -1)
    math(EXPR main_categories "${main_categories} + 1")
  endif()
endforeach()
if(NOT main_categories EQUAL 1)
  message(FATAL_ERROR "the menu entry's ${categories} names ${main_categories} main categories")
endif()

file(READ "${INPUT}" article)
execute_process(COMMAND "${PREFIX}/bin/sorvanel-cli" --seed 1 "${INPUT}"
                OUTPUT_VARIABLE rewritten ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR rewritten STREQUAL "" OR rewritten STREQUAL article)
  message(FATAL_ERROR "installed sorvanel-cli: exit ${rc}, ${errors}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
