# Run by CPack on the staged files before it packs them: removes the .comment
# section (the compilers' names and versions) from the programs, which CPack's
# plain strip leaves in.
find_program(_objcopy objcopy REQUIRED)
file(GLOB_RECURSE _programs LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/pcxview"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/libexec/pcxview/pcxview-window")
if(NOT _programs)
  message(FATAL_ERROR "no program under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(_program IN LISTS _programs)
  execute_process(COMMAND "${_objcopy}" --remove-section=.comment "${_program}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
