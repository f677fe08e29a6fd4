# Script mode: writes OUT, a C++ source holding the bytes of IN as NS::SYM.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT} "#include <cstddef>\nnamespace ${NS} {\nextern const unsigned char ${SYM}[];\nextern const size_t ${SYM}_size;\nalignas(16) const unsigned char ${SYM}[] = {\n${bytes}\n0};\nconst size_t ${SYM}_size = ${size};\n}\n")
