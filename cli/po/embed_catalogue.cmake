# Writes a compiled catalogue as a C++ byte array, for Windows, which has no gettext to find the
# file at run time. Run as: cmake -DINPUT=<mo> -DOUTPUT=<cpp> -DNAME=<symbol> -P embed_catalogue.cmake
file(READ "${INPUT}" hex HEX)
file(SIZE "${INPUT}" size)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){12})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
     "// Written by the build from cli/po; do not edit.\n#include <cstddef>\n\n"
     "extern \"C\" const unsigned char ${NAME}[] = {\n    ${bytes}\n};\n"
     "extern \"C\" const std::size_t ${NAME}Size = ${size};\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
