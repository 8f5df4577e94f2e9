# Fails when a source file includes a header from a folder that its
# library does not link (tests aside). LAYERS is the file the configure
# step writes from the libraries' link dependencies (CMakeLists.txt): per
# folder the folders its library's sources may include (allowed_<folder>),
# and per program those its main.cpp may include (allowed_main_<program>).
include(${LAYERS})

set(failed FALSE)
foreach(folder ${checked})
  file(GLOB files ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
  foreach(file ${files})
    if(file MATCHES "_test\\.cpp$|_test_util\\.h$|test_[a-z_]*\\.h$|_fuzz\\.cpp$")
      continue()
    endif()
    set(allowed ${allowed_${folder}})
    if(file MATCHES "/main\\.cpp$" AND DEFINED allowed_main_${folder})
      set(allowed ${allowed_main_${folder}})
    endif()
    file(STRINGS ${file} includes REGEX "^#include \"[a-z_]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" used "${line}")
      list(FIND allowed ${used} at)
      if(at EQUAL -1)
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
        message(SEND_ERROR "${shown}: ${folder}/ does not link ${used}/ (${line})")
        set(failed TRUE)
      endif()
    endforeach()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "layer check failed")
endif()
