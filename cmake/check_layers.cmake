# cmake -DTABLE=layers.txt -DROOT=source-folder -P check_layers.cmake
# Fails, naming each file and include, when a file includes a header from a folder its layer
# may not use. A table line: layer, file, then the folders the layer may include from.
file(STRINGS ${TABLE} lines)
set(wrong "")
foreach(line ${lines})
  string(REPLACE " " ";" fields "${line}")
  list(POP_FRONT fields layer file)
  set(allowed ${fields})
  file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(include ${includes})
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${include}")
    get_filename_component(folder ${header} DIRECTORY)
    if(folder STREQUAL "")
      continue()  # a header beside the file
    endif()
    list(FIND allowed ${folder} at)
    if(at EQUAL -1)
      string(APPEND wrong "  ${file} includes ${header}: ${layer} does not use ${folder}/\n")
    endif()
  endforeach()
endforeach()
if(wrong)
  message(FATAL_ERROR "An include crosses the layers:\n${wrong}"
                      "Each layer may include only from the folders of the layers it uses "
                      "(qel_layer in CMakeLists.txt).")
endif()
