# cmake -DINPUT=file -DOUTPUT=source.cpp -DHEADER=dir/name.h -DFUNCTION=name -P embed_file.cmake
# Writes the bytes of INPUT as the array that FUNCTION(), declared in
# HEADER, returns as a std::span<const unsigned char>.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
file(RELATIVE_PATH input_name ${CMAKE_CURRENT_LIST_DIR}/.. ${INPUT})
file(WRITE ${OUTPUT} "// Generated from ${input_name}.\n#include \"${HEADER}\"\n\nnamespace {\nconst unsigned char bytes[] = {\n  ${bytes}\n};\n}\n\nstd::span<const unsigned char> ${FUNCTION}() {\n  return bytes;\n}\n")
