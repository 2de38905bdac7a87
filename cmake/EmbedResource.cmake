# Writes a C++ file that registers the bytes of INPUT as resource TYPE/ID.
file(READ ${INPUT} _hex HEX)
string(LENGTH "${_hex}" _len)
math(EXPR _size "${_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" _bytes "${_bytes}")
string(MAKE_C_IDENTIFIER "${TYPE}_${ID}" _name)
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\n#include \"platform/Resources.h\"\nnamespace {\nconst unsigned char k_${_name}[] = {\n${_bytes}0};\nstruct Register_${_name} {\n  Register_${_name}() { platform::RegisterResource(\"${TYPE}\", ${ID}, k_${_name}, ${_size}); }\n} register_${_name};\n}  // namespace\n")
