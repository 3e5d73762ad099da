# Writes a C++ source that holds a file of campaign/pages/assets/ as a string
# constant, so that the pages' style and script are edited, read and checked
# as the CSS and JavaScript they are, and still make a program that loads
# nothing. Run by the build (campaign/CMakeLists.txt) as
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=kName -P embed_asset.cmake
# The constant is a raw string literal, the file's bytes as they are; a file
# that holds the literal's closing delimiter is refused.
foreach(variable INPUT OUTPUT SYMBOL)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "embed_asset.cmake: ${variable} is not set")
  endif()
endforeach()
file(READ "${INPUT}" content)
set(delimiter "jbmcheck_asset")
string(FIND "${content}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds )${delimiter}\", which would end its string constant")
endif()
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}"
  "// Written by campaign/pages/embed_asset.cmake from campaign/pages/assets/${name}: edit that file.\n"
  "#include \"campaign/pages/page_assets.h\"\n\n"
  "namespace jbmcheck::campaign::assets {\n\n"
  "const std::string_view ${SYMBOL} = R\"${delimiter}(")
file(APPEND "${OUTPUT}" "${content}")
file(APPEND "${OUTPUT}" ")${delimiter}\";\n\n}  // namespace jbmcheck::campaign::assets\n")
