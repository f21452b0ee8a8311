# Generates a C++ source holding every file under ASSET_DIR as a byte array, with its MIME
# type, and find_ui_asset() to look them up. Run with cmake -P.
#   -DASSET_DIR=<dir> -DOUTPUT=<file.cpp>
file(GLOB_RECURSE files RELATIVE "${ASSET_DIR}" "${ASSET_DIR}/*")
list(SORT files)

function(mime_for name out)
  get_filename_component(ext "${name}" LAST_EXT)
  string(TOLOWER "${ext}" ext)
  set(types
    ".html=text/html; charset=utf-8" ".js=text/javascript; charset=utf-8"
    ".mjs=text/javascript; charset=utf-8" ".css=text/css; charset=utf-8"
    ".json=application/json" ".svg=image/svg+xml" ".png=image/png" ".ico=image/x-icon"
    ".woff2=font/woff2" ".woff=font/woff" ".ttf=font/ttf" ".txt=text/plain; charset=utf-8"
    ".map=application/json" ".webp=image/webp" ".jpg=image/jpeg")
  set(result "application/octet-stream")
  foreach(pair IN LISTS types)
    string(FIND "${pair}" "=" eq)
    string(SUBSTRING "${pair}" 0 ${eq} key)
    math(EXPR start "${eq} + 1")
    string(SUBSTRING "${pair}" ${start} -1 value)
    if(ext STREQUAL key)
      set(result "${value}")
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

set(body "// Generated from the built page; do not edit.\n#include \"shell/ui_assets.h\"\n\n#include <array>\n\nnamespace thumbdeck {\nnamespace {\n\n")
set(table "")
set(index 0)
foreach(name IN LISTS files)
  file(READ "${ASSET_DIR}/${name}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char kAsset${index}[${size} + 1] = {${bytes}0};\n")
  mime_for("${name}" mime)
  string(APPEND table "    {\"/${name}\", {reinterpret_cast<const char*>(kAsset${index}), ${size}}, \"${mime}\"},\n")
  math(EXPR index "${index} + 1")
endforeach()

string(APPEND body "\nstruct Entry {\n  std::string_view path;\n  std::string_view bytes;\n  std::string_view mime;\n};\n\n")
string(APPEND body "const std::array<Entry, ${index}> kAssets = {{\n${table}}};\n\n}  // namespace\n\n")
string(APPEND body "std::optional<UiAsset> find_ui_asset(std::string_view path) {\n  for (const Entry& e : kAssets) {\n    if (e.path == path) return UiAsset{e.bytes, e.mime};\n  }\n  return std::nullopt;\n}\n\n}  // namespace thumbdeck\n")
file(WRITE "${OUTPUT}.tmp" "${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
