# Folders that hold a CMakeLists.txt of their own are added as they appear, so a new
# subsystem, tool or test folder needs no edit of its parent.
function(velmora_add_subdirs dir)
  file(GLOB children LIST_DIRECTORIES true "${dir}/*")
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
