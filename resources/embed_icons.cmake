# Writes the pictures of icon 102 as C++ byte arrays, so that the window layer needs no file at
# run time. Run as: cmake -DOUTPUT=<header> -DICONS=<folder> -DSIZES=<16;32;...> -P embed_icons.cmake
# (halvic-<size>.png in the folder, one array each).
set(text "// Written by the build from resources/icons; do not edit.\n#pragma once\n\n")
foreach(size ${SIZES})
  file(READ "${ICONS}/halvic-${size}.png" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){12})" "\\1\n    " bytes "${bytes}")
  string(APPEND text "inline constexpr unsigned char kIcon102Size${size}[] = {\n    ${bytes}\n};\n\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
