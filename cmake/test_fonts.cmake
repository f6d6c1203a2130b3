# The tests' own font configuration: only the face that scripts/bootstrap
# installs (DejaVu Sans Mono, from fonts-dejavu-core), so that text pages
# draw the same on every machine whatever other fonts it has. Every test
# runs with FONTCONFIG_FILE set to it (ZXGIF_TEST_FONTS); the test of
# every installed face (tests/gdi/installed_faces_test.cpp) reads the
# machine's own configuration instead. Without the face the configuration
# holds none, and the test Fonts.TestsDrawWithTheBootstrapFace fails.
set(ZXGIF_TEST_FONT_FAMILY "DejaVu Sans Mono")
set(test_fonts ${PROJECT_BINARY_DIR}/test-fonts)
execute_process(COMMAND fc-match -f "%{family[0]}|%{file}" "${ZXGIF_TEST_FONT_FAMILY}:style=Book"
  OUTPUT_VARIABLE match RESULT_VARIABLE status ERROR_QUIET)
string(REPLACE "|" ";" match "${match}")
list(LENGTH match parts)
if(status EQUAL 0 AND parts EQUAL 2)
  list(GET match 0 family)
  list(GET match 1 face)
endif()
file(REMOVE_RECURSE ${test_fonts}/faces)
if(family STREQUAL ZXGIF_TEST_FONT_FAMILY)
  get_filename_component(face_name ${face} NAME)
  configure_file(${face} ${test_fonts}/faces/${face_name} COPYONLY)
else()
  message(WARNING "${ZXGIF_TEST_FONT_FAMILY} is not installed (scripts/bootstrap installs "
    "fonts-dejavu-core): the tests that draw text will fail.")
  file(MAKE_DIRECTORY ${test_fonts}/faces)
endif()
file(WRITE ${test_fonts}/fonts.conf
"<?xml version=\"1.0\"?>
<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">
<fontconfig>
  <dir>${test_fonts}/faces</dir>
  <cachedir>${test_fonts}/cache</cachedir>
</fontconfig>
")
# Each is one entry, as gtest_discover_tests passes on no list within a
# property.
set(ZXGIF_TEST_ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0")
set(ZXGIF_TEST_FONTS "FONTCONFIG_FILE=set:${test_fonts}/fonts.conf")
