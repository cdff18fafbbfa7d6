# cmake -DINPUT=file -DOUTPUT=source.cpp -P embed_file.cmake
# Writes the bytes of INPUT as the array that default_icon_png() returns.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from art/default-icon.png.\n#include \"packer/resources/default_icon.h\"\n\nnamespace {\nconst unsigned char icon[] = {\n  ${bytes}\n};\n}\n\nstd::span<const unsigned char> default_icon_png() {\n  return icon;\n}\n")
