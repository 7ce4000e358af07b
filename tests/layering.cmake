# Dependencies point downwards only: a folder includes nothing of the
# folders above it. Run as a script: cmake -DROOT=<source tree> -P layering.cmake
set(rules
  "platform|vinca/|KLDesigner/|client/|common/"
  "vinca/model|vinca/views/|vinca/control/|KLDesigner/|client/"
  "vinca/views|vinca/control/|KLDesigner/|client/"
  "client|vinca/|KLDesigner/"
  "common|vinca/|KLDesigner/|client/")
set(found "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(POP_FRONT parts folder)
  list(JOIN parts "|" above)
  file(GLOB_RECURSE sources ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"(${above})")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH name ${ROOT} ${source})
      string(APPEND found "  ${name}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Includes of a layer above:\n${found}")
endif()
