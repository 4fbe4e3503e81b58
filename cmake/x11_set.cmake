# Run as a script (cmake -P) at build time: makes the shipped X11 set,
# x11-en_US.velmrc, from the X11 en_US Compose data of Debian's libx11-data
# through velm-import. The set declares no compose key, as the user's velmrc
# that includes it does that; velm-import's report goes beside it.
#
# Variables: IMPORT (the velm-import program), COMPOSE (the Compose file),
# OUT (the set), REPORT (velm-import's report), X11_VERSION.
execute_process(COMMAND ${IMPORT} ${COMPOSE} ${OUT}.tmp RESULT_VARIABLE status ERROR_FILE ${REPORT})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "velm-import could not convert ${COMPOSE}")
endif()
file(READ ${OUT}.tmp converted)
file(REMOVE ${OUT}.tmp)
# velm-import writes the compose key it was given; the set has none.
string(REGEX REPLACE "\n:[0-9A-Fa-f]+;\n" "\n" converted "${converted}")
string(REGEX REPLACE "^# Converted by velm-import from [^\n]*:" "# Converted by velm-import from x11-en_US.Compose:"
  converted "${converted}")
file(WRITE ${OUT}
"# The X11 en_US.UTF-8 compose sequences of Debian's libx11-data ${X11_VERSION},
# converted for VELM: the sequences of that set whose keys type characters,
# with what it types on X11. Made when VELM is built and replaced when it is
# installed again: keep your own sequences in your velmrc, which includes this
# file. Licence: x11-en_US.LICENSE.txt.
${converted}")
