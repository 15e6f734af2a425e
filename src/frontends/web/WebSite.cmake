# The WebAssembly build: the program and the web front end only (no SDL, terminal,
# tests or benchmarks), as a folder of static files in ${CMAKE_BINARY_DIR}/site
# that any static web server serves.
set(PCXVIEW_SITE_DIR "${CMAKE_BINARY_DIR}/site")

# Optimised for size: a download a sixteenth smaller, whose first frame comes no
# later (less code for the browser to compile before it) and whose frames cost no
# more. Binaryen's optimiser once more over the linked program (after Asyncify)
# takes another half kilobyte off.
foreach(_lang C CXX)
  string(REPLACE "-O3" "-Oz" CMAKE_${_lang}_FLAGS_RELEASE "${CMAKE_${_lang}_FLAGS_RELEASE}")
endforeach()
find_program(PCXVIEW_WASM_OPT NAMES wasm-opt)

add_library(pcxview_frontends STATIC
  src/frontends/argb_scanout.cpp
  src/frontends/cmdline.cpp
  src/frontends/frontends.cpp
  src/frontends/png_writer.cpp
  src/frontends/render.cpp
  src/frontends/web/web.cpp
  src/frontends/web/web_keys.cpp)
target_link_libraries(pcxview_frontends PUBLIC pcxview_core)

add_executable(pcxview src/main.cpp)
# The page fills the program's current directory: no data folder.
target_compile_definitions(pcxview PRIVATE PCXVIEW_WEB=1 PCXVIEW_VERSION="${PROJECT_VERSION}"
                                           PCXVIEW_INSTALLED_DATA="" PCXVIEW_EXE_TO_DATA="")
target_link_libraries(pcxview PRIVATE pcxview_frontends)
set_target_properties(pcxview PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PCXVIEW_SITE_DIR}")
target_link_options(pcxview PRIVATE
  -sASYNCIFY=1
  -sASYNCIFY_STACK_SIZE=65536
  # Asyncify instruments every function that makes an indirect call, and their
  # callers: the C and C++ libraries' own (stdio's writes, number parsing, the
  # allocator's new_handler, the containers, RTTI) never reach a blocking point,
  # and instrumented they made the program a seventh larger (11 KB gzip).
  # (-sASYNCIFY_ADVISE=1 lists what is instrumented and why.)
  "-sASYNCIFY_REMOVE=[std::__2::*,__cxxabiv1::*,printf_core,__vfprintf_internal,vfiprintf,vsnprintf,__fwritex,fflush,fputs,out,pad,pop_arg]"
  -sMODULARIZE=1
  -sEXPORT_NAME=createPcxview
  -sMALLOC=emmalloc
  "-sINCOMING_MODULE_JS_API=[page,arguments,print,printErr,instantiateWasm,preRun,files,cwd]"
  -sENVIRONMENT=web
  # No file system: files.js answers the file layer's system calls from the
  # page's folders in memory (the file system's set-up was most of the glue's
  # start, and a third of its download).
  -sFILESYSTEM=0
  "--js-library=${CMAKE_CURRENT_SOURCE_DIR}/src/frontends/web/files.js"
  "-sEXPORTED_RUNTIME_METHODS=[ENV]")
set_property(TARGET pcxview APPEND PROPERTY LINK_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/frontends/web/files.js")

add_subdirectory(tools)

# The page beside the program, and the pictures beside both (the page puts the
# sprite and the demos into the program's data folder).
set(_web_dir "${CMAKE_CURRENT_SOURCE_DIR}/src/frontends/web")
find_program(PCXVIEW_NODE NAMES node nodejs REQUIRED)
set(_page_files index.html manifest.webmanifest)
set(_site_outputs)
# The scripts with short local names and no comments, a fifth less to download;
# the page's own inside the page.
add_custom_command(TARGET pcxview POST_BUILD
  COMMAND "${PCXVIEW_NODE}" "${_web_dir}/finish_site.mjs" js "${EMSCRIPTEN_ROOT_PATH}"
          "${PCXVIEW_SITE_DIR}/pcxview.js" "${PCXVIEW_SITE_DIR}/pcxview.js"
  VERBATIM)
if(PCXVIEW_WASM_OPT)
  add_custom_command(TARGET pcxview POST_BUILD
    COMMAND "${PCXVIEW_WASM_OPT}" -Os "${PCXVIEW_SITE_DIR}/pcxview.wasm" -o "${PCXVIEW_SITE_DIR}/pcxview.wasm"
    VERBATIM)
endif()
add_custom_command(
  OUTPUT "${PCXVIEW_SITE_DIR}/index.html"
  COMMAND "${PCXVIEW_NODE}" "${_web_dir}/finish_site.mjs" js "${EMSCRIPTEN_ROOT_PATH}"
          "${_web_dir}/page.js" "${CMAKE_CURRENT_BINARY_DIR}/shortened/page.js"
  COMMAND "${PCXVIEW_NODE}" "${_web_dir}/finish_site.mjs" inline "${_web_dir}/index.html"
          "${CMAKE_CURRENT_BINARY_DIR}/shortened/page.js" "${PCXVIEW_SITE_DIR}/index.html"
  DEPENDS "${_web_dir}/index.html" "${_web_dir}/page.js" "${_web_dir}/finish_site.mjs"
  BYPRODUCTS "${CMAKE_CURRENT_BINARY_DIR}/shortened/page.js"
  VERBATIM)
list(APPEND _site_outputs "${PCXVIEW_SITE_DIR}/index.html")
add_custom_command(
  OUTPUT "${PCXVIEW_SITE_DIR}/manifest.webmanifest"
  COMMAND ${CMAKE_COMMAND} -E copy "${_web_dir}/manifest.webmanifest" "${PCXVIEW_SITE_DIR}/manifest.webmanifest"
  DEPENDS "${_web_dir}/manifest.webmanifest"
  VERBATIM)
list(APPEND _site_outputs "${PCXVIEW_SITE_DIR}/manifest.webmanifest")
foreach(_file IN LISTS PCXVIEW_ASSET_FILES)
  add_custom_command(
    OUTPUT "${PCXVIEW_SITE_DIR}/${_file}"
    COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_BINARY_DIR}/assets/${_file}" "${PCXVIEW_SITE_DIR}/${_file}"
    DEPENDS "${CMAKE_BINARY_DIR}/assets/${_file}"
    VERBATIM)
  list(APPEND _site_outputs "${PCXVIEW_SITE_DIR}/${_file}")
endforeach()

# The home-screen icons, by the project's icon tool (which writes stored
# blocks here: no zlib in this build), deflated by Node.js's zlib.
# Opaque, as a home screen shows them, and one the phone may cut to its shape.
set(_icon_files)
foreach(_icon_spec "icon-192;192;--opaque" "icon-512;512;--opaque" "icon-maskable-512;512;--maskable")
  list(GET _icon_spec 0 _name)
  list(GET _icon_spec 1 _size)
  list(GET _icon_spec 2 _kind)
  set(_icon "${PCXVIEW_SITE_DIR}/${_name}.png")
  add_custom_command(
    OUTPUT "${_icon}"
    COMMAND pcxview_make_assets --icon "${_icon}" ${_size} ${_kind}
    COMMAND "${PCXVIEW_NODE}" "${_web_dir}/finish_site.mjs" png "${_icon}"
    DEPENDS pcxview_make_assets "${_web_dir}/finish_site.mjs"
    VERBATIM)
  list(APPEND _site_outputs "${_icon}")
  list(APPEND _icon_files "${_name}.png")
endforeach()

# The service worker, versioned by every other file of the site.
set(_cached_files ${_page_files} pcxview.js pcxview.wasm ${PCXVIEW_ASSET_FILES} ${_icon_files})
add_custom_command(
  OUTPUT "${PCXVIEW_SITE_DIR}/sw.js"
  COMMAND "${PCXVIEW_NODE}" "${_web_dir}/finish_site.mjs" worker "${_web_dir}/sw.js" "${PCXVIEW_SITE_DIR}/sw.js"
          "${PCXVIEW_SITE_DIR}" ${_cached_files}
  DEPENDS ${_site_outputs} pcxview "${_web_dir}/sw.js" "${_web_dir}/finish_site.mjs"
  VERBATIM)
list(APPEND _site_outputs "${PCXVIEW_SITE_DIR}/sw.js")
add_custom_target(pcxview_site ALL DEPENDS ${_site_outputs})
