# The Windows build: pcxview.exe for x86-64 Windows 10 and later, cross-compiled
# with Debian's mingw-w64 (the windows preset). Its libraries are built from
# Debian's own sources into the build folder the first time it is configured
# (build-deps.sh); its programs run under wine, with the prefix in the build folder.
enable_language(RC)
set(PCXVIEW_WINDOWS_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(PCXVIEW_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/deps")
file(SHA256 "${PCXVIEW_WINDOWS_DIR}/build-deps.sh" _deps_script_hash)
file(SHA256 "${PCXVIEW_WINDOWS_DIR}/fetch-sources.sh" _fetch_script_hash)
set(_deps_stamp "${PCXVIEW_WINDOWS_DEPS}/prefix/.built-${_deps_script_hash}-${_fetch_script_hash}")
if(NOT EXISTS "${_deps_stamp}")
  message(STATUS "Building the Windows libraries from Debian's sources into ${PCXVIEW_WINDOWS_DEPS}")
  file(REMOVE_RECURSE "${PCXVIEW_WINDOWS_DEPS}/prefix")
  execute_process(
    COMMAND sh "${PCXVIEW_WINDOWS_DIR}/build-deps.sh" "${PCXVIEW_WINDOWS_DEPS}" "${PCXVIEW_WINDOWS_DEPS}/prefix"
    RESULT_VARIABLE _deps_result)
  if(NOT _deps_result EQUAL 0)
    message(FATAL_ERROR "The Windows libraries could not be built (${_deps_result})")
  endif()
  file(TOUCH "${_deps_stamp}")
endif()
list(PREPEND CMAKE_FIND_ROOT_PATH "${PCXVIEW_WINDOWS_DEPS}/prefix")

set(PCXVIEW_WINEPREFIX "${CMAKE_BINARY_DIR}/wine")
set(PCXVIEW_WINE_RUN sh "${PCXVIEW_WINDOWS_DIR}/wine-run.sh" "${PCXVIEW_WINEPREFIX}")
# ctest, test discovery and the build's own tools run the programs through it.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PCXVIEW_WINE_RUN})

# Windows 10's calls and Unicode everywhere; no min/max macros in the way of std::min.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
# Nothing to install beside the program: the C and C++ runtimes and the thread
# library linked in.
add_link_options(-static -static-libgcc -static-libstdc++)
# _FORTIFY_SOURCE's checked calls live in libssp with mingw-w64.
string(APPEND CMAKE_CXX_STANDARD_LIBRARIES " -lssp")

# pcxview.exe's resources: the manifest (UTF-8 code page, DPI awareness, Windows
# 10), the icon made from the help sprite, the version.
function(pcxview_windows_program target)
  set(ico "${CMAKE_BINARY_DIR}/windows/pcxview.ico")
  add_custom_command(
    OUTPUT "${ico}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/windows"
    COMMAND pcxview_make_assets --ico "${ico}"
    DEPENDS pcxview_make_assets
    COMMENT "Making the Windows icon"
    VERBATIM)
  string(REPLACE "." "," _commas "${PROJECT_VERSION}")
  string(REPLACE "." ";" _parts "${PROJECT_VERSION}.0.0.0")
  list(SUBLIST _parts 0 4 _parts)
  string(REPLACE ";" "," PCXVIEW_VERSION_COMMAS "${_parts}")
  string(REPLACE ";" "." PCXVIEW_VERSION_QUAD "${_parts}")
  set(PCXVIEW_MANIFEST "${CMAKE_BINARY_DIR}/windows/pcxview.manifest")
  set(PCXVIEW_ICO "${ico}")
  configure_file("${PCXVIEW_WINDOWS_DIR}/pcxview.manifest" "${PCXVIEW_MANIFEST}" @ONLY)
  configure_file("${PCXVIEW_WINDOWS_DIR}/pcxview.rc.in" "${CMAKE_BINARY_DIR}/windows/pcxview.rc" @ONLY)
  target_sources(${target} PRIVATE "${CMAKE_BINARY_DIR}/windows/pcxview.rc")
  set_source_files_properties("${CMAKE_BINARY_DIR}/windows/pcxview.rc" PROPERTIES
    OBJECT_DEPENDS "${ico};${PCXVIEW_MANIFEST}")
endfunction()

# The test programs run with the same manifest as pcxview.exe: UTF-8 names in
# their own calls too.
function(pcxview_windows_test_program target)
  set(rc "${CMAKE_BINARY_DIR}/windows/manifest-only.rc")
  if(NOT EXISTS "${rc}")
    set(PCXVIEW_VERSION_QUAD "0.0.0.0")
    configure_file("${PCXVIEW_WINDOWS_DIR}/pcxview.manifest" "${CMAKE_BINARY_DIR}/windows/test.manifest" @ONLY)
    file(WRITE "${rc}" "1 24 \"${CMAKE_BINARY_DIR}/windows/test.manifest\"\n")
  endif()
  target_sources(${target} PRIVATE "${rc}")
endfunction()

# The download: pcxview-VERSION-win64.zip with pcxview.exe, the help sprite and
# the three demos beside it, the README and the licences (the LGPL's text too, for
# the character tables of the VGA BIOS), all in one folder. Entries carry a fixed
# time, so the same build makes the same zip.
function(pcxview_windows_package)
  set(stage "${CMAKE_BINARY_DIR}/package/pcxview-${PROJECT_VERSION}-win64")
  set(zip "${CMAKE_BINARY_DIR}/pcxview-${PROJECT_VERSION}-win64.zip")
  find_file(PCXVIEW_LGPL_TEXT LGPL-2.1 PATHS /usr/share/common-licenses NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(files pcxview.exe ${PCXVIEW_ASSET_FILES} README.txt LICENSE.txt LGPL-2.1.txt)
  set(asset_paths ${PCXVIEW_ASSET_FILES})
  list(TRANSFORM asset_paths PREPEND "${CMAKE_BINARY_DIR}/assets/")
  add_custom_command(
    OUTPUT "${zip}"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${stage}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${stage}"
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:pcxview> ${asset_paths} "${stage}/"
    COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_SOURCE_DIR}/README.md" "${stage}/README.txt"
    COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_SOURCE_DIR}/LICENSE" "${stage}/LICENSE.txt"
    COMMAND ${CMAKE_COMMAND} -E copy "${PCXVIEW_LGPL_TEXT}" "${stage}/LGPL-2.1.txt"
    COMMAND ${CMAKE_COMMAND} -E rm -f "${zip}"
    COMMAND ${CMAKE_COMMAND} -E chdir "${CMAKE_BINARY_DIR}/package"
            ${CMAKE_COMMAND} -E tar cf "${zip}" --format=zip "--mtime=2026-01-01 00:00:00 UTC"
            "pcxview-${PROJECT_VERSION}-win64"
    DEPENDS pcxview pcxview_assets "${CMAKE_SOURCE_DIR}/README.md" "${CMAKE_SOURCE_DIR}/LICENSE"
    COMMENT "Making pcxview-${PROJECT_VERSION}-win64.zip"
    VERBATIM)
  set(targets "${zip}")
  # With Debian's nsis, an installer too (makensis runs on Linux).
  find_program(PCXVIEW_MAKENSIS makensis NO_CMAKE_FIND_ROOT_PATH)
  if(PCXVIEW_MAKENSIS)
    set(PCXVIEW_INSTALLER "${CMAKE_BINARY_DIR}/pcxview-${PROJECT_VERSION}-win64-setup.exe")
    set(PCXVIEW_STAGE "${stage}")
    set(PCXVIEW_ICO "${CMAKE_BINARY_DIR}/windows/pcxview.ico")
    string(REPLACE "." ";" _parts "${PROJECT_VERSION}.0.0.0")
    list(SUBLIST _parts 0 4 _parts)
    string(REPLACE ";" "." PCXVIEW_VERSION_QUAD "${_parts}")
    configure_file("${PCXVIEW_WINDOWS_DIR}/pcxview.nsi.in" "${CMAKE_BINARY_DIR}/windows/pcxview.nsi" @ONLY)
    add_custom_command(
      OUTPUT "${PCXVIEW_INSTALLER}"
      COMMAND "${PCXVIEW_MAKENSIS}" -V2 -INPUTCHARSET UTF8 "${CMAKE_BINARY_DIR}/windows/pcxview.nsi"
      DEPENDS "${zip}" "${CMAKE_BINARY_DIR}/windows/pcxview.nsi" "${PCXVIEW_ICO}"
      COMMENT "Making pcxview-${PROJECT_VERSION}-win64-setup.exe"
      VERBATIM)
    list(APPEND targets "${PCXVIEW_INSTALLER}")
  endif()
  add_custom_target(package DEPENDS ${targets})
endfunction()
# The zip's program carries no symbols.
add_link_options($<$<CONFIG:Release,MinSizeRel>:-s>)
